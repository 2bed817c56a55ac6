"""Runs the program for the demo on the current display, then leaves a
screenshot of the whole screen in out/screenshots/demo.png."""

import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import x11  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
seconds = float(os.environ.get("DEMO_SECONDS", "20"))
compositor = subprocess.Popen(["xcompmgr"], stderr=subprocess.DEVNULL)
program = subprocess.Popen([str(ROOT / "build" / "veltora")])
try:
    x11.wait_until(lambda: any(x11.title(w) == "Veltora" for w in x11.windows_of(program.pid)),
                   30, "the desk window")
    time.sleep(min(seconds, 10))
    x11.screenshot(ROOT / "out" / "screenshots" / "demo.png")
    time.sleep(max(0, seconds - 10))
finally:
    program.terminate()
    compositor.terminate()
