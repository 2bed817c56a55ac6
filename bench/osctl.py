"""Window-control benchmark: os_list_windows and os_front_window timed from
a page of the program on a display with 200 client windows, beside one
batched XCB read of the stacking list and every window's title, and the
bridge's round trip for a command that does nothing, measured in the same
run. Run under X with a window manager (bench/run.sh)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
from service import Service, fixture_port  # noqa: E402

BUILD = ROOT / "build"
PORT = fixture_port(BUILD)
WINDOWS = int(os.environ.get("BENCH_WINDOWS", "200"))
CALLS = int(os.environ.get("BENCH_CALLS", "200"))
HELPER = BUILD / "bench" / "osctl_windows"

# Warm up, then time CALLS sequential calls of each command; means in µs.
PAGE = """
(async () => {
  const invoke = (c) => window.__WEBSHELL__.core.invoke(c, {});
  const time = async (c) => {
    for (let i = 0; i < 20; i++) { try { await invoke(c); } catch (e) {} }
    const start = performance.now();
    for (let i = 0; i < %(n)d; i++) { try { await invoke(c); } catch (e) {} }
    return (performance.now() - start) * 1000 / %(n)d;
  };
  const out = {listed: (await invoke('os_list_windows')).length};
  out.list = await time('os_list_windows');
  out.front = await time('os_front_window');
  out.bridge = await time('close_popover');
  report('osctl', out);
})();
"""


def managed_windows():
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], capture_output=True,
                         text=True).stdout
    return out.count("0x")


def main():
    windows = subprocess.Popen([str(HELPER), "open", str(WINDOWS)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    service = Service(PORT).start()
    home = tempfile.mkdtemp(prefix="veltora-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_CONFIG_HOME=home + "/config", NO_AT_BRIDGE="1")
    program = None
    try:
        if windows.stdout.readline().strip() != "ready":
            raise RuntimeError("the bench windows did not open")
        deadline = time.monotonic() + 60
        while managed_windows() < WINDOWS:
            if time.monotonic() > deadline:
                raise RuntimeError("the window manager did not take every bench window")
            time.sleep(0.1)
        reference = subprocess.run([str(HELPER), "read", str(CALLS)], capture_output=True,
                                   text=True, check=True).stdout.split()
        same_work = subprocess.run([str(HELPER), "read-all", str(CALLS)], capture_output=True,
                                   text=True, check=True).stdout.split()
        service.configure(desk_script=PAGE % {"n": CALLS})
        program = subprocess.Popen([str(BUILD / "veltora")], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        service.wait_page(program)
        value = service.wait_result("osctl", timeout=300)
        if value is None:
            raise RuntimeError("no figures from the page")
        ours = json.loads(value)
    finally:
        if program:
            program.kill()
            program.wait()
        windows.stdin.close()
        windows.wait()
        service.stop()
        shutil.rmtree(home, ignore_errors=True)
    ref = float(reference[0])
    print("window control, mean of %d sequential calls from the page, %s client windows "
          "(%d listed)" % (CALLS, reference[1], ours["listed"]))
    print("%-52s %10.1f us" % ("veltora: os_list_windows", ours["list"]))
    print("%-52s %10.1f us" % ("veltora: os_front_window", ours["front"]))
    print("%-52s %10.1f us" % ("veltora: close_popover (the bridge alone)", ours["bridge"]))
    print("%-52s %10.1f us" % ("reference: one batched XCB read of stacking + titles", ref))
    print("%-52s %10.1f us" % ("reference: the same with the five listing properties",
                                float(same_work[0])))
    print("ratio os_list_windows / reference: %.2f" % (ours["list"] / ref))
    print("ratio os_front_window / reference: %.2f" % (ours["front"] / ref))
    print("ratio os_list_windows / the five-property read: %.2f"
          % (ours["list"] / float(same_work[0])))


if __name__ == "__main__":
    main()
