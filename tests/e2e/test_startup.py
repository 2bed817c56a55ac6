"""The program starts, opens its two windows, keeps its website data and
ends with the right code."""

import json
import os
import time
import unittest

import x11
from harness import ProgramTest

# The desk page keeps a value in local storage on its first run and reports
# what it finds; it also opens a page window of its own.
DESK_SCRIPT = """
const had = localStorage.getItem('probe');
if (!had) localStorage.setItem('probe', 'kept-' + Date.now());
report('storage', JSON.stringify({had: had, now: localStorage.getItem('probe'),
                                  cookie: document.cookie}));
if (!had) window.open('/popup.html', 'pop', 'width=420,height=320');
"""


class StartUp(ProgramTest):
    def test_windows_storage_popup_and_close(self):
        self.service.configure(desk_script=DESK_SCRIPT)
        started = time.time()
        program = self.start()

        desk = program.window("Veltora")
        self.assertIsNotNone(self.service.wait_request("/app"))
        x, y, w, h = x11.wait_until(
            lambda: (lambda g: g if g[2:] == (1440, 900) else None)(x11.geometry(desk)),
            what="the desk window at 1440 x 900")
        sw, sh = x11.screen_size()
        # Centred: the frame adds a little on each side, no more.
        self.assertLess(abs(x + w / 2 - sw / 2), 12)
        self.assertLess(abs(y + h / 2 - sh / 2), 30)

        widget = program.window("Orrabot")
        self.assertEqual(x11.geometry(widget)[2:], (68, 68))
        state = x11.prop(widget, "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        request = self.service.wait_request("/assets/borvak/orrabot-shell.html")
        self.assertIsNotNone(request, "the widget page was not requested")
        # Stamped when the program made its windows: after the start, by the
        # time the page was asked for.
        t = int(request["query"]["t"][0])
        self.assertTrue(int(started) <= t <= request["time"], (started, t, request["time"]))

        first = json.loads(self.service.wait_result("storage"))
        self.assertIsNone(first["had"])
        popup = program.window("Popup")
        self.assertEqual(x11.geometry(popup)[2:], (420, 320))
        self.assertIsNotNone(self.service.wait_request("/popup.html"))

        self.screenshot("startup.png")
        self.close_desk(program)

        # A second run, with arguments that must change nothing, finds the
        # stored value and sends the persistent cookie back.
        self.service.reset()
        self.service.configure(desk_script=DESK_SCRIPT)
        program = self.start(args=["--help", "https://elsewhere.example/", "-x"])
        program.window("Veltora")
        second = json.loads(self.service.wait_result("storage"))
        self.assertEqual(second["had"], first["now"])
        cookie = self.service.wait_request("/app")["headers"].get("cookie", "")
        self.assertIn("fixture_session=", cookie)
        self.assertIsNotNone(self.service.wait_request("/assets/borvak/orrabot-shell.html"))
        self.close_desk(program)


class StartUpFailures(ProgramTest):
    def test_failures_end_with_101_and_a_message(self):
        cases = [
            ("malformed service origin", "bad_origin", {}, "invalid URL pattern"),
            ("context builder failing", "fail_context", {}, "failed during its creation"),
            ("no display", None, {"DISPLAY": ""}, "display"),
        ]
        for name, variant, env, message in cases:
            with self.subTest(name):
                program = self.start(variant=variant, env=env)
                code, _, err = program.wait()
                self.assertEqual(code, 101, err)
                self.assertIn(message, err)
                self.assertEqual(x11.windows_of(program.pid), [])
        # Every run has ended, so nothing more can come.
        with self.service.state.lock:
            self.assertEqual([r for r in self.service.state.requests if r["path"] == "/app"], [])


if __name__ == "__main__":
    unittest.main()
