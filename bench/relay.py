"""HTTP relay benchmark: from the desk page of the real program, http_get
of a small body beside the same page's own fetch of the same address, in
one run (the relay opens a fresh connection on every call, fetch keeps
its connection). Then a 50 MB body: time, beside fetch and the curl tool,
and the peak memory of the program's processes. Run under X
(bench/run.sh)."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
from relay_server import RelayServers  # noqa: E402
from service import Service, fixture_port  # noqa: E402
from startup import tree  # noqa: E402  (the process and its descendants)

BUILD = ROOT / "build"
PORT = fixture_port(BUILD)
CALLS = int(os.environ.get("BENCH_CALLS", "300"))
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
    home = tempfile.mkdtemp(prefix="veltora-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config", NO_AT_BRIDGE="1")
    small_url = relay.url("/bytes?n=256")
    big_url = relay.url("/bytes?n=%d" % BIG)
    service.configure(desk_script=PAGE % {"small": small_url, "big": big_url, "calls": CALLS})
    proc = subprocess.Popen([str(BUILD / "veltora")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        small = service.wait_result("small", timeout=300)
        if small is None:
            raise RuntimeError("no figures from the page")
        small = json.loads(small)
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
    print("a %d MB body" % (BIG // 1000000))
    print("%-46s %9.1f ms" % ("veltora: http_get, answered in the page", big["ms"]))
    print("%-46s %9.1f ms" % ("the same page's fetch", big_fetch["ms"]))
    print("%-46s %9.1f ms" % ("curl tool to /dev/null (median of 3)", statistics.median(curl_big)))
    if big["length"] != BIG:
        print("WARNING: http_get answered %d characters" % big["length"])
    print("peak resident memory (VmHWM) before -> after the http_get call:")
    for pid, (name, kib) in after.items():
        old = before.get(pid, (name, 0))[1]
        print("  %-24s %8.1f MB -> %8.1f MB" % ("%s (%d)" % (name, pid), old / 1024, kib / 1024))


if __name__ == "__main__":
    main()
