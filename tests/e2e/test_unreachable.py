"""A window whose page cannot be reached (here the service's port closed)
loads it again by itself once the service answers: meanwhile the desk shows
the program's own page and the widget shows nothing. Both when the program
starts with the service down, and when the service goes down and comes back
while the program runs and the desk reloads."""

import re
import subprocess
import tempfile
import unittest

import x11
from harness import PORT, ProgramTest, Service

# The background of the program's own page for an unreachable service.
OWN_PAGE = (0xee, 0xf2, 0xf6)

# Each page reports the answer to a command once it has loaded.
DESK_SCRIPT = """
(async () => {
  const theme = await window.__WEBSHELL__.core.invoke('load_theme', {});
  report('desk', theme);
  // Told to, the page reloads as soon as the service has gone.
  await when('reload-when-down');
  // The test may close the port before this report's answer is out.
  await report('watching', 1).catch(() => {});
  for (;;) {
    const up = await fetch('/__results').then(() => true, () => false);
    if (!up) return location.reload();
    await new Promise(r => setTimeout(r, 100));
  }
})();
"""
WIDGET_SCRIPT = """
(async () => {
  report('widget', await window.__WEBSHELL__.core.invoke('load_theme', {}));
})();
"""


def window_named(name):
    """A top-level window of this display by its title, mapped or not."""
    out = subprocess.run(["xdotool", "search", "--name", "^%s$" % name], capture_output=True,
                         text=True).stdout.split()
    return hex(int(out[0])) if out else None


def pixel_of(wid, dx, dy):
    """The (r, g, b) pixel at (dx, dy) inside the window's client area."""
    x, y, _, _ = x11.geometry(wid)
    out = x11.run("import", "-window", "root", "-crop", "1x1+%d+%d" % (x + dx, y + dy), "-depth",
                  "8", "txt:-")
    rgb = re.search(r"#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})\b", out)
    return tuple(int(v, 16) for v in rgb.groups())


def widget_at_start():
    """Where the closed widget starts: 24 px from the work area's
    bottom-left corner."""
    area = x11.run("xprop", "-root", "_NET_WORKAREA").split("=", 1)[1]
    x, y, _, height = (int(v) for v in re.findall(r"\d+", area)[:4])
    return (x + 24, y + height - 68 - 24, 68, 68)


class Unreachable(ProgramTest):
    # The service runs only while a test says so: its port starts closed.
    @classmethod
    def setUpClass(cls):
        cls.service = None

    @classmethod
    def tearDownClass(cls):
        pass

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="veltora-home-")
        self.programs = []
        self.addCleanup(self.close_port)

    def open_port(self):
        self.service = Service(PORT).start()
        self.service.configure(desk_script=DESK_SCRIPT, widget_script=WIDGET_SCRIPT)

    def close_port(self):
        # Down for good: the connections the pages keep alive go too.
        if self.service:
            self.service.stop()
            self.service.drop_connections()
            self.service = None

    def shows_own_page(self, desk):
        return pixel_of(desk, 8, 8) == OWN_PAGE

    def test_started_with_the_service_down(self):
        program = self.start()
        desk = program.window("Veltora")
        x11.wait_until(lambda: self.shows_own_page(desk), what="the desk's own page")
        widget = x11.wait_until(lambda: window_named("Orrabot"), what="the widget window")
        x11.wait_until(lambda: not x11.viewable(widget), what="the widget shows nothing")

        self.open_port()
        self.assertIsNotNone(self.service.wait_result("desk"), "the desk's page")
        self.assertIsNotNone(self.service.wait_result("widget"), "the widget's page")
        # The widget as on start: 68 x 68, 24 px from the work area's
        # bottom-left corner, and the desk its page.
        self.assertEqual(program.window("Orrabot"), widget)
        x11.wait_until(lambda: x11.geometry(widget) == widget_at_start(),
                       what="the widget where it starts")
        x11.wait_until(lambda: not self.shows_own_page(desk), what="the desk's page shown")
        self.close_desk(program)

    def test_an_error_status_is_a_loaded_page(self):
        self.open_port()
        self.service.configure(desk_status=503)
        program = self.start()
        desk = program.window("Veltora")
        # The server's own page runs and is answered.
        self.assertIsNotNone(self.service.wait_result("desk"))
        self.assertIsNotNone(self.service.wait_result("widget"))
        self.assertFalse(self.shows_own_page(desk))
        self.close_desk(program)

    def test_the_service_goes_down_and_comes_back(self):
        self.open_port()
        program = self.start()
        desk = program.window("Veltora")
        widget = program.window("Orrabot")
        self.assertIsNotNone(self.service.wait_result("desk"))
        self.assertIsNotNone(self.service.wait_result("widget"))

        self.service.state.report("reload-when-down", "1")
        self.assertIsNotNone(self.service.wait_result("watching"))
        self.close_port()
        x11.wait_until(lambda: self.shows_own_page(desk), what="the desk's own page")
        # The widget's page stays as it was.
        self.assertTrue(x11.viewable(widget))

        self.open_port()
        self.assertIsNotNone(self.service.wait_result("desk"), "the desk's page again")
        x11.wait_until(lambda: not self.shows_own_page(desk), what="the desk's page shown")
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
