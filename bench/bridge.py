"""Bridge benchmark: the mean round trip of a synchronous command from a
page to its answer, beside WebKit's raw script-message round trip in a
minimal program, measured in the same run. Run under X (bench/run.sh)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
from service import Service, fixture_port  # noqa: E402

BUILD = ROOT / "build"
PORT = fixture_port(BUILD)


def positive_count(text):
    """The count of calls BENCH_CALLS asks for; None when it is not a whole
    number above zero (a mean of no calls means nothing)."""
    try:
        value = int(text)
    except ValueError:
        return None
    return value if value > 0 else None


CALLS = positive_count(os.environ.get("BENCH_CALLS", "3000"))

# Warm up, then time CALLS sequential round trips; report the mean in µs.
LOOP = """
(async () => {
  const call = %(call)s;
  for (let i = 0; i < 200; i++) { try { await call(); } catch (e) {} }
  const start = performance.now();
  for (let i = 0; i < %(n)d; i++) { try { await call(); } catch (e) {} }
  const mean = (performance.now() - start) * 1000 / %(n)d;
  report('%(name)s', String(mean));
})();
"""

VELTORA_CALL = "() => window.__WEBSHELL__.core.invoke('close_popover', {})"
RAW_CALL = "() => window.webkit.messageHandlers.bench.postMessage(null)"


def run(service, argv, name, env):
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        service.wait_page(proc)
        value = service.wait_result(name, timeout=120)
        if value is None:
            raise RuntimeError("no figure from " + argv[0])
        return float(value)
    finally:
        proc.kill()
        proc.wait()


def main():
    if CALLS is None:
        sys.exit("BENCH_CALLS must be a whole number above zero")
    service = Service(PORT).start()
    home = tempfile.mkdtemp(prefix="veltora-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config", NO_AT_BRIDGE="1")
    try:
        service.configure(desk_script=LOOP % {"call": VELTORA_CALL, "n": CALLS, "name": "veltora"})
        ours = run(service, [str(BUILD / "veltora")], "veltora", env)
        service.configure(desk_script=LOOP % {"call": RAW_CALL, "n": CALLS, "name": "raw"})
        raw = run(service, [str(BUILD / "bench" / "raw_roundtrip"), service.origin + "/app"],
                  "raw", env)
    finally:
        service.stop()
        shutil.rmtree(home, ignore_errors=True)
    # WebKit coarsens the page's clock: too few calls fall within one tick
    # of it and measure 0.
    for name, figure in (("veltora", ours), ("raw", raw)):
        if not figure > 0 or figure == float("inf"):
            sys.exit("the %s figure is %s: %d calls are too few for the page's clock to see; "
                     "raise BENCH_CALLS" % (name, figure, CALLS))
    print("bridge round trip, mean of %d sequential calls from the page" % CALLS)
    print("%-40s %10.1f us" % ("veltora: close_popover through the bridge", ours))
    print("%-40s %10.1f us" % ("raw WebKit script message with reply", raw))
    print("ratio veltora / raw: %.2f" % (ours / raw))


if __name__ == "__main__":
    main()
