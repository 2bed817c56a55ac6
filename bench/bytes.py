"""Bytes benchmark: a page makes an image from a Uint8Array of pixels
(image|new) and reads its pixels back (image|rgba), for a 4096 x 4096 image
beside the same calls on a 256 x 256 one, measured in the same run. For each
call: the time the page waited, the growth of the process tree's resident
memory (its peak, sampled, above the tree before the call) and the longest
time the program's main loop was held meanwhile, read from the bench build
with a timer on its loop (build/variants/loop_probe), with the CPU its main
thread used during that hold (a hold with little CPU is the machine not
running the thread). A second reference: the page alone making an array of
as many numbers from a Uint8Array, the least any rgba answer costs the page.
Run under X (bench/run.sh)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from startup import BUILD, PORT, Service, kill_tree, tree  # noqa: E402

PROBE = BUILD / "variants" / "loop_probe" / "veltora"
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
SIDES = [256, 4096]
# image|new of 256 MiB of pixels, more than any call may carry.
HUGE_SIDE = 8192
MIB = 1024 * 1024

# Pixel values below 10, so that the 4096 x 4096 answer, counted as its JSON
# text (two bytes a value), fits in what the page's image budget has left.
PAGE = """
(async () => {
  const B = window.__WEBSHELL__;
  for (const side of %(sides)s) {
    const n = side * side * 4;
    const pixels = new Uint8Array(n);
    for (let i = 0; i < n; i++) pixels[i] = i %% 10;
    await report('ready-new-' + side, '1');
    await when('go-new-' + side);
    let start = performance.now();
    const rid = await B.image.new({rgba: pixels, width: side, height: side});
    const made = performance.now() - start;
    await report('done-new-' + side, JSON.stringify({ms: made}));
    await report('ready-rgba-' + side, '1');
    await when('go-rgba-' + side);
    start = performance.now();
    const got = await B.image.rgba({rid: rid});
    const ms = performance.now() - start;
    let same = Array.isArray(got) && got.length === n;
    for (let i = 0; same && i < n; i++) same = got[i] === i %% 10;
    await report('done-rgba-' + side, JSON.stringify({ms: ms, same: same}));
    await B.resources.close(rid);
    await report('ready-page-' + side, '1');
    await when('go-page-' + side);
    start = performance.now();
    const alone = new Array(n);
    for (let i = 0; i < n; i++) alone[i] = pixels[i];
    await report('done-page-' + side, JSON.stringify({ms: performance.now() - start}));
  }
  // Pixels that no call may carry: refused before they are copied.
  const huge = new Uint8Array(%(huge)d);
  await report('ready-huge-%(huge_side)d', '1');
  await when('go-huge-%(huge_side)d');
  const start = performance.now();
  const refused = await B.image.new({rgba: huge, width: %(huge_side)d, height: %(huge_side)d})
      .then(() => null, e => String(e));
  await report('done-huge-%(huge_side)d', JSON.stringify({ms: performance.now() - start,
                                                       refused: refused}));
})();
"""


def tree_rss(pid):
    total = 0
    for p in tree(pid):
        try:
            for line in Path("/proc/%d/status" % p).read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


def call(service, pid, op, side):
    """Lets the page make one call; (page's figures, peak growth, window)."""
    if not service.wait_result("ready-%s-%d" % (op, side), timeout=300):
        raise RuntimeError("the page never got ready for %s %d" % (op, side))
    before = tree_rss(pid)
    peak = before
    start = time.monotonic()
    service.state.report("go-%s-%d" % (op, side), "1")
    done = [None]

    def wait():
        done[0] = service.wait_result("done-%s-%d" % (op, side), timeout=600)

    waiter = threading.Thread(target=wait)
    waiter.start()
    while waiter.is_alive():
        peak = max(peak, tree_rss(pid))
        time.sleep(0.01)
    end = time.monotonic()
    if done[0] is None:
        raise RuntimeError("no answer to %s %d" % (op, side))
    return json.loads(done[0]), peak - before, (start, end)


def held_ms(lines, window):
    """The longest hold of the loop that overlaps the window, and the main
    thread's CPU during it, in ms."""
    start, end = window
    worst = (0, 0)
    for line in lines:
        parts = line.split()
        if len(parts) != 4 or parts[0] != "loop-held":
            continue
        at, held, cpu = int(parts[1]) / 1e6, int(parts[2]) / 1e6, int(parts[3]) / 1e6
        if at >= start and at - held <= end:
            worst = max(worst, (held * 1000, cpu * 1000))
    return worst


def run_once(service, env):
    service.reset()
    service.configure(desk_script=PAGE % {"sides": json.dumps(SIDES), "huge_side": HUGE_SIDE,
                                          "huge": HUGE_SIDE * HUGE_SIDE * 4})
    out = tempfile.TemporaryFile(mode="w+")
    proc = subprocess.Popen([str(PROBE)], env=env, stdout=out, stderr=subprocess.DEVNULL)
    results = {}
    try:
        for side in SIDES:
            for op in ("new", "rgba", "page"):
                results[(op, side)] = call(service, proc.pid, op, side)
        results[("huge", HUGE_SIDE)] = call(service, proc.pid, "huge", HUGE_SIDE)
    finally:
        kill_tree(proc)
    out.seek(0)
    lines = out.read().splitlines()
    figures = {}
    for key, (page, growth, window) in results.items():
        if page.get("same") is False:
            raise RuntimeError("the pixels came back different (%s %d)" % key)
        if key[0] == "huge" and not page.get("refused"):
            raise RuntimeError("the huge image|new was not refused")
        figures[key] = (page["ms"], growth / MIB, held_ms(lines, window))
    return figures


def main():
    if not PROBE.exists():
        raise SystemExit("no %s: build the tests (scripts/build.sh)" % PROBE)
    service = Service(PORT).start()
    runs = []
    try:
        for _ in range(RUNS):
            home = tempfile.mkdtemp(prefix="veltora-bench-")
            env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data",
                       XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config",
                       NO_AT_BRIDGE="1")
            try:
                runs.append(run_once(service, env))
            finally:
                shutil.rmtree(home, ignore_errors=True)
    finally:
        service.stop()
    print("bytes across the bridge: image|new from a Uint8Array, image|rgba back as an array")
    print("%-30s %4s %10s %10s %18s" % ("call", "run", "page ms", "tree +MiB",
                                         "loop held ms (cpu)"))
    names = {"new": "image|new %dx%d", "rgba": "image|rgba %dx%d",
             "page": "page alone: array %dx%dx4"}
    for op in ("new", "rgba", "page"):
        for side in SIDES:
            for i, figures in enumerate(runs):
                ms, growth, (held, cpu) = figures[(op, side)]
                print("%-30s %4d %10.0f %10.1f %11.0f (%4.0f)" % (
                    names[op] % (side, side), i + 1, ms, growth, held, cpu))
    for i, figures in enumerate(runs):
        ms, growth, (held, cpu) = figures[("huge", HUGE_SIDE)]
        print("%-30s %4d %10.0f %10.1f %11.0f (%4.0f)" % (
            "image|new %dx%d refused" % (HUGE_SIDE, HUGE_SIDE), i + 1, ms, growth, held, cpu))
    print("targets: image|new 4096x4096 loop held under 50 ms; the refusal of %dx%d tree + "
          "under 100 MiB (beyond the page's own array), loop held under 100 ms"
          % (HUGE_SIDE, HUGE_SIDE))
    print("targets for rgba 4096x4096: under 3000 ms, tree + about 1024 MiB at most, loop held "
          "about 100 ms at most; the 256x256 rows and the page-alone rows are references "
          "measured in the same run")
    print("load average now: %s" % " ".join(Path("/proc/loadavg").read_text().split()[:3]))


if __name__ == "__main__":
    main()
