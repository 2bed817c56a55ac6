"""The demo as scripts/run.sh runs it without a display (tests/e2e/demo.py,
the demo settings, a fixture gateway): its screenshot shows the open
widget at its final place, drawn there."""

import json
import os
import subprocess
import sys

import x11
from harness import HERE, ROOT, ProgramTest

SHOT = ROOT / "out" / "screenshots" / "demo.png"


class Demo(ProgramTest):
    def test_the_screenshot_shows_the_open_widget(self):
        gateway = subprocess.Popen([sys.executable, str(ROOT / "tests" / "fixtures" / "gateway.py"),
                                    "--port", "0"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(gateway.wait)
        self.addCleanup(gateway.kill)
        settings = json.loads((ROOT / "tests" / "fixtures" / "demo.json").read_text())
        settings["shell_widget"]["gateway"] = "http://127.0.0.1:%s" % (
            gateway.stdout.readline().split()[-1])
        self.service.configure(**settings)
        if SHOT.exists():
            SHOT.unlink()
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/.config",
                   XDG_DATA_HOME=self.home + "/.local/share", XDG_CACHE_HOME=self.home + "/.cache",
                   DEMO_SECONDS="0")
        demo = subprocess.run([sys.executable, str(HERE / "demo.py")], env=env,
                              capture_output=True, text=True, timeout=600)
        self.assertEqual(demo.returncode, 0, demo.stderr)

        # The page's record: the closed window's place, the send button's
        # rectangle in the open page and its colour.
        record = json.loads(self.service.wait_result("demo-reply"))
        self.assertEqual(record["ratio"], 1)
        self.assertEqual(x11.css_rgb(record["color"]), (0xF0, 0x78, 0x40))  # the default accent
        # Open, the window is 520 x 560 with its bottom-left corner where the
        # closed 68 x 68 one had it: the send button is there in the shot.
        x = record["closed"]["x"]
        y = record["closed"]["y"] + 68 - 560
        self.assertGreaterEqual(y, 0)
        left, top, width, height = (round(v) for v in record["send"])
        button = x11.pixels(SHOT, x + left, y + top, width, height)
        self.assertEqual(len(button), width * height)
        accent = sum(1 for p in button
                     if all(abs(a - b) <= 12 for a, b in zip(p, (0xF0, 0x78, 0x40))))
        self.assertGreater(accent, len(button) // 2,
                           "the send button is not drawn at the open widget's place")
        # The reply itself, not the loading bubble before it: the reply's
        # bubble is drawn down to the bottom of its part in view.
        left, top, width, height = (round(v) for v in record["reply"])
        self.assertGreater(height, 60)
        bottom = x11.pixels(SHOT, x + left + 16, y + top + height - 4, width - 32, 1)
        self.assertEqual(x11.css_rgb(record["panel"]), (255, 255, 255))  # the light theme
        self.assertNotEqual(bottom[0], (255, 255, 255), "the reply is not drawn")
        self.assertTrue(all(all(abs(a - b) <= 3 for a, b in zip(p, bottom[0])) for p in bottom),
                        "the reply is not drawn")


if __name__ == "__main__":
    import unittest
    unittest.main()
