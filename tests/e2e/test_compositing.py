"""Compositing follows the machine: without a DRM render node a driver
answers for, the web views composite without GL, and a page sees no other difference than the 3D
transform media feature and a perspective box laid out flat. The probe runs in the desk window, the widget
window and a window the desk page opens, once in the program and once in a
build that keeps WebKit's own compositing; both times the widget window
stays transparent over the desk window under a compositing manager."""

import fcntl
import json
import os
import re
import subprocess
import unittest

import x11
from harness import ProgramTest, ROOT

PROBE = (ROOT / "tests" / "fixtures" / "pages" / "drawing_probe.js").read_text()
GREEN, MAGENTA = "#1f8f3a", "#b0208f"
FEATURE = "(-webkit-transform-3d)"


# DRM_IOCTL_VERSION: _IOWR('d', 0x00, struct drm_version), 64 bytes on
# x86_64.
DRM_IOCTL_VERSION = 0xC0406400


def driver_answers(path):
    try:
        fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        fcntl.ioctl(fd, DRM_IOCTL_VERSION, bytearray(64))
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def has_render_node():
    """A render node this process can open and a driver answers for."""
    try:
        names = os.listdir("/dev/dri")
    except OSError:
        return False
    return any(re.fullmatch(r"renderD\d+", n) and driver_answers("/dev/dri/" + n) for n in names)


# The desk page shows each colour once the test says so.
BACKGROUND = ("for (const [name, c] of [['green', '%s'], ['magenta', '%s']])"
              " when(name).then(() => document.body.style.background = c);" % (GREEN, MAGENTA))


def distance(a, b):
    return sum(abs(int(a[i:i + 2], 16) - int(b[i:i + 2], 16)) for i in (1, 3, 5))


def pixel(x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth",
                          "8", "txt:-"], check=True, capture_output=True, text=True).stdout
    return re.search(r"#([0-9A-Fa-f]{6})", out).group(0).lower()


class Compositing(ProgramTest):
    def setUp(self):
        super().setUp()
        compositor = subprocess.Popen(["xcompmgr"], stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (compositor.terminate(), compositor.wait()))

    def probe(self, variant):
        """What each window's page saw, with the transparency checked."""
        self.service.reset()
        self.service.configure(
            shell_widget={"gateway": "http://127.0.0.1:9", "key": ""},
            widget_script=PROBE + "drawingProbe().then(r => report('widget', r));",
            desk_script=BACKGROUND + PROBE +
            "drawingProbe().then(r => report('desk', r))"
            ".then(() => window.open('/drawing_probe.html', 'probe', 'width=300,height=200'));")
        program = self.start(variant=variant)
        seen = {n: json.loads(self.service.wait_result(n)) for n in ("desk", "widget", "popup")}

        # The widget window over the middle of the desk window: around its
        # round button the desk shows through.
        desk, widget = program.window("Veltora"), program.window("Orrabot")
        dx, dy, dw, dh = x11.geometry(desk)
        subprocess.run(["xdotool", "windowmove", str(int(widget, 16)), str(dx + dw // 2),
                        str(dy + dh // 2)], check=True)
        x11.wait_until(lambda: x11.geometry(widget)[:2] == (dx + dw // 2, dy + dh // 2),
                       what="the widget window over the desk window")
        x, y, w, h = x11.geometry(widget)
        corners = [(x + 1, y + 1), (x + w - 2, y + 1), (x + 1, y + h - 2), (x + w - 2, y + h - 2)]
        # The button's glow tints the corners; each still follows the desk's
        # colour, nearer to the desk's colour of the moment than to the other.
        for name, now, other in (("green", GREEN, MAGENTA), ("magenta", MAGENTA, GREEN)):
            self.service.state.report(name, "1")
            try:
                x11.wait_until(lambda: all(distance(pixel(*c), now) < distance(pixel(*c), other)
                                           for c in corners),
                               what="the desk's colour through the widget window's corners")
            except AssertionError:
                self.screenshot("compositing-%s-failed.png" % (variant or "machine"))
                raise
        self.screenshot("compositing-%s.png" % (variant or "machine"))
        self.close_desk(program)
        return seen

    def test_only_the_3d_feature_differs(self):
        machine = self.probe(None)
        engine = self.probe("engine_compositing")
        for name in ("desk", "widget", "popup"):
            with self.subTest(window=name):
                self.assertEqual(machine[name]["media"].pop(FEATURE), has_render_node())
                self.assertTrue(engine[name]["media"].pop(FEATURE))
                # A perspective box is laid out flat without 3D compositing,
                # as WebKit does on a machine without usable GL.
                flat, deep = machine[name]["transformed"].pop("rect"), \
                    engine[name]["transformed"].pop("rect")
                if has_render_node():
                    self.assertEqual(flat, deep)
                self.assertEqual(machine[name], engine[name])
                for running in ("frames", "transition", "animation", "webAnimation"):
                    self.assertTrue(machine[name][running], running)


if __name__ == "__main__":
    unittest.main()
