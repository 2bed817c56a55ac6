"""HTTP relay benchmark: from the desk page of the real program, http_get
of a small body beside the same page's own fetch of the same address, in
one run (the relay opens a fresh connection on every call, fetch keeps
its connection). Then load_theme while 1,000 relay calls are held beside
its idle latency, and the resident memory each held call costs. Then a
50 MB body: time, beside fetch and the curl tool, and the peak memory of
the program's processes. Run under X (bench/run.sh)."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
from hold_server import HoldServer  # noqa: E402
from relay_server import RelayServers  # noqa: E402
from service import Service, fixture_port  # noqa: E402
from startup import tree  # noqa: E402  (the process and its descendants)

BUILD = ROOT / "build"
PORT = fixture_port(BUILD)
CALLS = int(os.environ.get("BENCH_CALLS", "300"))
HELD = 1000
BIG = 50 * 1000 * 1000

# Alternates relay and fetch so that both see the same machine; times in ms.
PAGE = """
(async () => {
  const B = window.__WEBSHELL__;
  const small = '%(small)s', big = '%(big)s';
  const relay = (url) => B.core.invoke('http_get', {url, headers: {}});
  const own = (url) => fetch(url, {cache: 'no-store'}).then(r => r.text());
  const time = async (f) => { const t = performance.now(); const v = await f(); return [performance.now() - t, v]; };
  for (let i = 0; i < 20; i++) { await relay(small); await own(small); }
  const times = {relay: [], fetch: []};
  for (let i = 0; i < %(calls)d; i++) {
    times.relay.push((await time(() => relay(small)))[0]);
    times.fetch.push((await time(() => own(small)))[0]);
  }
  report('small', times);
  const loadTheme = async (n) => {
    let total = 0;
    for (let i = 0; i < n; i++) total += (await time(() => B.core.invoke('load_theme', {})))[0];
    return total / n;
  };
  const idle = await loadTheme(50);
  const held = [];
  for (let i = 0; i < %(held)d; i++)
    held.push(relay('%(hold)s/held/' + i).catch(e => String(e)));
  await fetch('/__wait/all-held');
  report('held', {idle, during: await loadTheme(50)});
  await Promise.all(held);
  await fetch('/__wait/go-big');
  const [ms, text] = await time(() => relay(big));
  report('big-relay', {ms, length: text.length});
  await fetch('/__wait/go-fetch');
  const [fetchMs, fetched] = await time(() => own(big));
  report('big-fetch', {ms: fetchMs, length: fetched.length});
})();
"""


def status(pid, key):
    """A /proc/PID/status figure in KiB, and the process name."""
    try:
        text = Path("/proc/%d/status" % pid).read_text()
    except OSError:
        return None, 0
    fields = dict(line.split(":", 1) for line in text.splitlines() if ":" in line)
    return fields["Name"].strip(), int(fields.get(key, "0 kB").split()[0])


def peaks(pid):
    return {p: status(p, "VmHWM") for p in tree(pid)}


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def curl_seconds(url, runs):
    out = []
    for _ in range(runs):
        r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", url],
                           capture_output=True, text=True, check=True)
        out.append(float(r.stdout) * 1000)
    return out


def main():
    service = Service(PORT).start()
    relay = RelayServers().start()
    hold = HoldServer()
    home = tempfile.mkdtemp(prefix="veltora-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config", NO_AT_BRIDGE="1")
    small_url = relay.url("/bytes?n=256")
    big_url = relay.url("/bytes?n=%d" % BIG)
    service.configure(desk_script=PAGE % {"small": small_url, "big": big_url, "calls": CALLS,
                                          "held": HELD, "hold": hold.url()})
    proc = subprocess.Popen([str(BUILD / "veltora")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        service.wait_page(proc)
        small = service.wait_result("small", timeout=300)
        if small is None:
            raise RuntimeError("no figures from the page")
        small = json.loads(small)
        resident_before = status(proc.pid, "VmRSS")[1]
        if not wait_for(lambda: hold.count >= HELD, 300):
            raise RuntimeError("the calls did not reach the holding server")
        resident_held = status(proc.pid, "VmRSS")[1]
        service.state.report("all-held", "1")
        held = json.loads(service.wait_result("held", timeout=300))
        hold.answer_all()
        before = peaks(proc.pid)
        service.state.report("go-big", "1")
        big = json.loads(service.wait_result("big-relay", timeout=300))
        after = peaks(proc.pid)
        service.state.report("go-fetch", "1")
        big_fetch = json.loads(service.wait_result("big-fetch", timeout=300))
        proc.kill()
        curl_small = curl_seconds(small_url, 50)
        curl_big = curl_seconds(big_url, 3)
    finally:
        proc.kill()
        proc.wait()
        relay.stop()
        hold.stop()
        service.stop()
        shutil.rmtree(home, ignore_errors=True)

    # The page's clock counts whole milliseconds: the mean resolves more.
    relay_ms = statistics.mean(small["relay"])
    fetch_ms = statistics.mean(small["fetch"])
    print("HTTP relay, %d sequential calls of a 256-byte body from the desk page" % CALLS)
    print("%-46s %9s %9s" % ("", "mean", "median"))
    for name, values in (("veltora: http_get (fresh connection each)", small["relay"]),
                         ("the same page's fetch (connection kept)", small["fetch"]),
                         ("curl tool, one process per request", curl_small)):
        print("%-46s %6.2f ms %6.2f ms" % (name, statistics.mean(values), statistics.median(values)))
    print("ratio http_get / fetch (means): %.2f (target <= 1.5)" % (relay_ms / fetch_ms))
    print()
    print("load_theme from the desk page, mean of 50 calls")
    print("%-46s %6.2f ms" % ("idle", held["idle"]))
    print("%-46s %6.2f ms" % ("with %d http_get calls held" % HELD, held["during"]))
    print("ratio held / idle: %.2f (target <= 2)" % (held["during"] / held["idle"]))
    print("resident memory of the program: %.1f MB idle, %.1f MB with %d calls held"
          % (resident_before / 1024, resident_held / 1024, HELD))
    print("resident memory per held call: %.1f KiB (target <= 64 KiB)"
          % ((resident_held - resident_before) / HELD))
    print()
    print("a %d MB body" % (BIG // 1000000))
    print("%-46s %9.1f ms" % ("veltora: http_get, answered in the page", big["ms"]))
    print("%-46s %9.1f ms" % ("the same page's fetch", big_fetch["ms"]))
    print("%-46s %9.1f ms" % ("curl tool to /dev/null (median of 3)", statistics.median(curl_big)))
    print("throughput ratio http_get / fetch: %.2f (target >= 0.8)" % (big_fetch["ms"] / big["ms"]))
    if big["length"] != BIG:
        print("WARNING: http_get answered %d characters" % big["length"])
    print("peak resident memory (VmHWM) before -> after the http_get call:")
    for pid, (name, kib) in after.items():
        old = before.get(pid, (name, 0))[1]
        print("  %-24s %8.1f MB -> %8.1f MB, +%.1f MB = %.1f x the body (target <= 4)"
              % ("%s (%d)" % (name, pid), old / 1024, kib / 1024, (kib - old) / 1024,
                 (kib - old) * 1024 / BIG))


if __name__ == "__main__":
    main()
