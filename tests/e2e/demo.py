"""Runs the program for the demo on the current display; once the widget
shows its reply, open at its final place and drawn there, leaves a
screenshot of the whole screen in out/screenshots/demo.png."""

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
SHOT = ROOT / "out" / "screenshots" / "demo.png"
seconds = float(os.environ.get("DEMO_SECONDS", "20"))
results = "http://127.0.0.1:%d/__results" % fixture_port(ROOT / "build")


def reply():
    """What the widget page reported with its reply (demo.json), or None."""
    with urllib.request.urlopen(results) as r:
        values = json.load(r).get("demo-reply")
    return json.loads(values[0]) if values else None


def open_place(record):
    """The open widget window's place on the screen (x, y, width, height):
    520 x 560 logical pixels, its bottom-left corner where the closed
    68 x 68 window had it, held at the top of the screen."""
    s, x, y = record["ratio"], record["closed"]["x"], record["closed"]["y"]
    return (x, round(max(0, y / s + 68 - 560) * s), round(520 * s), round(560 * s))


def on_screen(record, key):
    """A rectangle the page reported, on the screen once the window is at
    its open place."""
    s = record["ratio"]
    x, y, _, _ = open_place(record)
    left, top, width, height = (round(v * s) for v in record[key])
    return x + left, y + top, width, height


def share(path, rect, color, near=12):
    """The share of a rectangle of the screenshot in that colour."""
    pixels = x11.pixels(path, *rect)
    hits = sum(1 for p in pixels if all(abs(a - b) <= near for a, b in zip(p, color)))
    return hits / len(pixels) if pixels else 0.0


def filled(path, rect, panel):
    """Whether a row of the screenshot is one colour other than the panel's:
    the inside of a bubble, not the panel around it."""
    row = x11.pixels(path, *rect)
    if not row:
        return False
    first = row[0]
    return first != panel and all(
        all(abs(a - b) <= 3 for a, b in zip(p, first)) for p in row)


def drawn(path, record):
    """Whether the screenshot shows the open widget drawn at its place: the
    send button in its colour (most of its square is the filled circle),
    and the reply's bubble, where the loading bubble before it left the
    panel white: a row in its bottom spacing is the bubble's colour."""
    x, y, width, height = on_screen(record, "reply")
    return (share(path, on_screen(record, "send"), x11.css_rgb(record["color"])) > 0.5
            and filled(path, (x + 16, y + height - 4, max(1, width - 32), 1),
                        x11.css_rgb(record["panel"])))


if __name__ == "__main__":
    started = time.monotonic()
    compositor = subprocess.Popen(["xcompmgr"], stderr=subprocess.DEVNULL)
    program = subprocess.Popen([str(ROOT / "build" / "veltora")])
    try:
        x11.wait_until(lambda: any(x11.title(w) == "Veltora" for w in x11.windows_of(program.pid)),
                       what="the desk window")
        widget = x11.wait_until(
            lambda: next((w for w in x11.windows_of(program.pid) if x11.title(w) == "Orrabot"),
                         None), what="the widget window")
        record = x11.wait_until(reply, what="the widget's reply")
        place = open_place(record)
        x11.wait_until(lambda: x11.geometry(widget) == place,
                       what="the open widget window at %r" % (place,))
        SHOT.parent.mkdir(parents=True, exist_ok=True)

        def shot():
            x11.screenshot(SHOT)
            return drawn(SHOT, record)

        x11.wait_until(shot, what="the open widget drawn at its place")
        # Then the demo stays up for the rest of its time.
        time.sleep(max(0.0, seconds - (time.monotonic() - started)))
    finally:
        program.terminate()
        compositor.terminate()
