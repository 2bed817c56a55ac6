"""Bridge benchmark: the mean round trip of a call from a page to its
answer, beside WebKit's raw script-message round trip carrying the same
data in a minimal program, measured in the same run: close_popover (no
data), close_popover with a 64 KiB string argument, and a 1 MiB
Uint8Array through image|from_bytes (refused once the bytes have
crossed: they are no picture), each beside postMessage of the same value.

BENCH_BASELINE names the build folder of another build (configured for
its own fixture port, as scripts/build.sh does): it is measured too,
alternating with this one over BENCH_ROUNDS rounds (3), so that a
regression shows as a ratio between builds as well as against raw. Run
under X (bench/run.sh)."""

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

ROUNDS = positive_count(os.environ.get("BENCH_ROUNDS", "3"))
BASELINE = os.environ.get("BENCH_BASELINE")

# Each case: its name, the page's call through the bridge, the raw call
# with the same data, and the share of BENCH_CALLS it makes: WebKit's
# script message takes seconds to carry 1 MiB.
CASES = [
    ("close_popover", "() => B.core.invoke('close_popover', {})",
     "() => H.postMessage(null)", 1),
    ("close_popover, 64 KiB string", "() => B.core.invoke('close_popover', {text: STRING})",
     "() => H.postMessage(STRING)", 1),
    ("image|from_bytes, 1 MiB Uint8Array", "() => B.image.fromBytes({bytes: BYTES})",
     "() => H.postMessage(BYTES)", 1000),
]

# Warm up, then time the calls of each case in turn; report each mean in µs.
LOOP = """
(async () => {
  const B = window.__WEBSHELL__;
  const H = window.webkit && window.webkit.messageHandlers.bench;
  const STRING = 'x'.repeat(65536);
  const BYTES = new Uint8Array(1 << 20).fill(7);
  const cases = %(cases)s;
  const out = {};
  for (const [name, call, share] of cases) {
    const n = Math.max(1, Math.floor(%(n)d / share));
    for (let i = 0; i < Math.min(200, share > 1 ? 1 : n); i++) { try { await call(); } catch (e) {} }
    const start = performance.now();
    for (let i = 0; i < n; i++) { try { await call(); } catch (e) {} }
    out[name] = (performance.now() - start) * 1000 / n;
  }
  report('%(name)s', out);
})();
"""


def page_script(kind, name):
    cases = ", ".join("[%s, %s, %d]" % (json.dumps(c[0]), c[1] if kind == "bridge" else c[2], c[3])
                      for c in CASES)
    return LOOP % {"cases": "[" + cases + "]", "n": CALLS, "name": name}


def run(service, argv, name, env):
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        service.wait_page(proc)
        value = service.wait_result(name, timeout=600)
        if value is None:
            raise RuntimeError("no figures from " + argv[0])
        return json.loads(value)
    finally:
        proc.kill()
        proc.wait()


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    if CALLS is None:
        sys.exit("BENCH_CALLS must be a whole number above zero")
    if ROUNDS is None:
        sys.exit("BENCH_ROUNDS must be a whole number above zero")
    builds = [("veltora", BUILD)]
    if BASELINE:
        builds.append(("baseline", Path(BASELINE)))
    services = {}
    home = tempfile.mkdtemp(prefix="veltora-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config", NO_AT_BRIDGE="1")
    figures = {name: [] for name in [b[0] for b in builds] + ["raw"]}
    try:
        for name, folder in builds:
            services[name] = Service(fixture_port(folder)).start()
        # The raw program loads this build's fixture page.
        raw_service = services["veltora"]
        for _ in range(ROUNDS if BASELINE else 1):
            for name, folder in builds:
                services[name].configure(desk_script=page_script("bridge", name))
                figures[name].append(run(services[name], [str(folder / "veltora")], name, env))
            raw_service.configure(desk_script=page_script("raw", "raw"))
            figures["raw"].append(run(raw_service, [str(BUILD / "bench" / "raw_roundtrip"),
                                                    raw_service.origin + "/app"], "raw", env))
    finally:
        for service in services.values():
            service.stop()
        shutil.rmtree(home, ignore_errors=True)
    # WebKit coarsens the page's clock: too few calls fall within one tick
    # of it and measure 0.
    for name, runs in figures.items():
        for out in runs:
            for case, figure in out.items():
                if not figure > 0 or figure == float("inf"):
                    sys.exit("the %s figure for %s is %s: %d calls are too few for the page's "
                             "clock to see; raise BENCH_CALLS" % (name, case, figure, CALLS))
    rounds = len(figures["raw"])
    print("bridge round trip, mean of %d sequential calls from the page (1 MiB: %d), "
          "median of %d round(s)" % (CALLS, max(1, CALLS // CASES[-1][3]), rounds))
    for case, _, _, _ in CASES:
        raw = median([out[case] for out in figures["raw"]])
        ours = median([out[case] for out in figures["veltora"]])
        print(case)
        print("  %-38s %10.1f us" % ("veltora through the bridge", ours))
        if BASELINE:
            base = median([out[case] for out in figures["baseline"]])
            print("  %-38s %10.1f us" % ("baseline build through the bridge", base))
        print("  %-38s %10.1f us" % ("raw WebKit script message with reply", raw))
        print("  ratio veltora / raw: %.3g" % (ours / raw))
        if BASELINE:
            print("  ratio veltora / baseline: %.3g" % (ours / base))


if __name__ == "__main__":
    main()
