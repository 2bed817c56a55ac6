"""Runs the program for the demo on the current display; once the widget
shows its reply, leaves a screenshot of the whole screen in
out/screenshots/demo.png."""

import json
import os
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import x11  # noqa: E402
from service import fixture_port  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
seconds = float(os.environ.get("DEMO_SECONDS", "20"))
results = "http://127.0.0.1:%d/__results" % fixture_port(ROOT / "build")


def replied():
    with urllib.request.urlopen(results) as r:
        return "demo-reply" in json.load(r)


started = time.monotonic()
compositor = subprocess.Popen(["xcompmgr"], stderr=subprocess.DEVNULL)
program = subprocess.Popen([str(ROOT / "build" / "veltora")])
try:
    x11.wait_until(lambda: any(x11.title(w) == "Veltora" for w in x11.windows_of(program.pid)),
                   what="the desk window")
    x11.wait_until(replied, what="the widget's reply")
    x11.screenshot(ROOT / "out" / "screenshots" / "demo.png")
    # Then the demo stays up for the rest of its time.
    time.sleep(max(0.0, seconds - (time.monotonic() - started)))
finally:
    program.terminate()
    compositor.terminate()
