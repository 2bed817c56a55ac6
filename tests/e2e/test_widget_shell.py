"""The real widget in shell mode in the real widget window: opening and
closing resize the window around its bottom-left corner, a message goes
through http_post to the gateway and its Markdown reply is shown, the
saved theme is applied at start and a theme change from the desk window
reaches it, and the menu's "Ouvrir l'assistant" opens the chat."""

import json
import subprocess
import urllib.request
import sys
import unittest
from pathlib import Path

import sni
import x11
from harness import ProgramTest, ROOT

# Test-side steering of the service's widget page: each step waits for the
# test's go-ahead through the fixture.
WIDGET_STEPS = """
function state() {
  const css = document.getElementById('orrabot-widget-css');
  return {open: !!document.getElementById('ow-chatbar') &&
                getComputedStyle(document.getElementById('ow-chatbar')).display !== 'none',
          saved: has(css, '#336699', '51, 102, 153'), desk: has(css, '#aa5500', '170, 85, 0'),
          };
}
function has(css, hex, rgb) {
  const t = css ? css.textContent.toLowerCase() : '';
  return t.includes(hex) || t.includes(rgb) || t.includes(rgb.replace(/ /g, ''));
}
(async () => {
  await when('started');
  await until(() => document.getElementById('orrabot-helm'), Boolean);
  report('start', state());
  await when('send');
  OrrabotWidget.send('Bonjour');
  const table = await until(() => document.querySelector('#ow-response table'), Boolean);
  report('reply', table ? table.textContent : 'no reply table');
  await when('voice');
  const mic = document.getElementById('ow-mic');
  mic.click();
  // Stopped once the recorder has started.
  await until(() => mic.classList.contains('ow-recording'), Boolean);
  mic.click();
  await when('close');
  OrrabotWidget.close();
  await when('right-click');
  document.getElementById('orrabot-helm').dispatchEvent(
      new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2}));
  await when('go-accent');
  // The theme file is written before its event reaches this page.
  report('accent', await until(state, s => s.desk));
})();
"""


class WidgetShell(ProgramTest):
    def start_gateway(self):
        gateway = subprocess.Popen([sys.executable, str(ROOT / "tests" / "fixtures" / "gateway.py"),
                                    "--port", "0"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(gateway.kill)
        port = int(gateway.stdout.readline().split()[-1])
        self.gateway = "http://127.0.0.1:%d" % port
        return self.gateway

    def gateway_paths(self):
        with urllib.request.urlopen(self.gateway + "/__control/requests") as r:
            return [entry.get("path") for entry in json.load(r)]

    def drag_follows_the_pointer(self, widget):
        """Presses the widget's button and moves the pointer until the window
        follows it, then moves it on by a known distance and releases: the
        window has moved by that distance and kept its size."""
        x, y, w, h = x11.geometry(widget)
        sw, sh = x11.screen_size()
        px, py = x + w // 2, y + h // 2
        sx = 1 if px < sw // 2 else -1
        dy = -200 if py > sh // 2 else 200
        # The page starts the drag on a move of more than 4 pixels. Until the
        # window follows, the pointer goes back and forth between two columns
        # 8 and 9 pixels away on the press's row, so the grab takes its place
        # on that row, at one of them.
        columns = (px + 8 * sx, px + 9 * sx)
        at = [px]
        mouse = lambda *args: subprocess.run(["xdotool", *map(str, args)], check=True)

        def step_and_look():
            at.append(columns[len(at) % 2 == 0])
            mouse("mousemove", at[-1], py)
            return x11.geometry(widget)[:2] != (x, y)

        mouse("mousemove", px, py, "mousedown", 1)
        try:
            x11.wait_until(step_and_look, what="the widget window following the pointer")
            for step in range(1, 11):
                mouse("mousemove", at[-1], py + dy * step // 10)
        finally:
            mouse("mouseup", 1)
        want = {(x + at[-1] - grabbed, y + dy, w, h) for grabbed in columns}
        try:
            x11.wait_until(lambda: x11.geometry(widget) in want, what="the dragged widget")
        except AssertionError:
            self.fail("dragged by %d pixels, the widget is at %r, not at one of %r" % (
                dy, x11.geometry(widget), sorted(want)))
        self.assertEqual((w, h), (68, 68))

    def test_open_chat_close_and_theme(self):
        watcher = self.with_watcher()
        theme = Path(self.home) / ".config" / "borvak" / "theme.json"
        theme.parent.mkdir(parents=True)
        theme.write_text('{"shape":"compass","accent":"#336699","theme":"dark"}')
        self.service.configure(shell_widget={"gateway": self.start_gateway(), "key": ""},
                               widget_script=WIDGET_STEPS,
                               desk_script="""
                                 localStorage.setItem('borvak_button_shape', 'compass');
                                 localStorage.setItem('borvak_accent_color', '#336699');
                                 localStorage.setItem('borvak_theme_preference', 'dark');
                                 when('desk-theme').then(() =>
                                   localStorage.setItem('borvak_accent_color', '#AA5500'));""")
        # WebKit's mock microphone, for the voice message.
        program = self.start(variant="mock_capture")
        widget = program.window("Orrabot")
        x0, y0, w0, h0 = x11.wait_until(
            lambda: (lambda g: g if g[2:] == (68, 68) else None)(x11.geometry(widget)),
            what="the closed widget at 68 x 68")
        self.service.state.report("started", "1")
        start = json.loads(self.service.wait_result("start"))
        self.assertFalse(start["open"])
        self.assertTrue(start["saved"], start)  # the saved theme
        self.assertFalse(start["desk"], start)

        # The menu's first entry opens the chat: the window grows to
        # 520 x 560 and keeps its bottom-left corner.
        _, service = watcher.wait_item()
        menu = sni.item_properties(service)["Menu"]
        ids = {p["label"]: i for i, p in sni.menu_entries(service, menu)}
        sni.menu_click(service, menu, ids["Ouvrir l'assistant"])
        x1, y1, w1, h1 = x11.wait_until(
            lambda: (lambda g: g if g[2:] == (520, 560) else None)(x11.geometry(widget)),
            what="the open widget at 520 x 560")
        self.assertEqual((x1, y1 + h1), (x0, y0 + h0))
        self.screenshot("widget-open-shell.png")

        self.service.state.report("send", "1")
        reply = self.service.wait_result("reply")
        self.assertIn("Atelier Durand", reply)

        self.assertIn("/api/chat", self.gateway_paths())

        # A voice message from WebKit's mock microphone goes to the gateway.
        self.service.state.report("voice", "1")
        x11.wait_until(lambda: "/api/transcribe" in self.gateway_paths(),
                       what="the recording at the gateway")

        self.service.state.report("close", "1")
        try:
            x11.wait_until(lambda: x11.geometry(widget) == (x0, y0, 68, 68),
                           what="the closed widget back where it was")
        except AssertionError:
            self.fail("closed at %r, opened at %r, was at %r" % (
                x11.geometry(widget), (x1, y1, w1, h1), (x0, y0, w0, h0)))

        # A press and a move on the button drag the window with it.
        self.drag_follows_the_pointer(widget)

        # A right click on the button cycles its shape and saves it.
        self.service.state.report("right-click", "1")
        x11.wait_until(lambda: '"shape":"helm"' in theme.read_text(), what="the new shape saved")

        # A theme change in the desk page reaches the widget.
        self.service.state.report("desk-theme", "1")
        x11.wait_until(lambda: theme.read_text().find("#AA5500") > 0, what="the desk theme saved")
        self.service.state.report("go-accent", "1")
        accent = json.loads(self.service.wait_result("accent"))
        self.assertTrue(accent["desk"], accent)
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
