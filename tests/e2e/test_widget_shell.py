"""The real widget in shell mode in the real widget window: opening and
closing resize the window around its bottom-left corner, a message goes
through http_post to the gateway and its Markdown reply is shown, the
saved theme is applied at start and a theme change from the desk window
reaches it, and the menu's "Ouvrir l'assistant" opens the chat."""

import json
import subprocess
import time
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
async function when(name) {
  for (;;) { const r = await fetch('/__wait/' + name); if (r.ok) return; }
}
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
  while (!document.getElementById('orrabot-helm')) await new Promise(r => setTimeout(r, 50));
  report('start', state());
  await when('send');
  OrrabotWidget.send('Bonjour');
  for (let i = 0; i < 200; i++) {
    const table = document.querySelector('#ow-response table');
    if (table) { report('reply', table.textContent); break; }
    await new Promise(r => setTimeout(r, 100));
  }
  await when('voice');
  document.getElementById('ow-mic').click();
  // The microphone may take a while to open on a busy machine.
  while (!document.getElementById('ow-mic').classList.contains('ow-recording'))
    await new Promise(r => setTimeout(r, 50));
  await new Promise(r => setTimeout(r, 1500));
  document.getElementById('ow-mic').click();
  await when('close');
  OrrabotWidget.close();
  await when('right-click');
  document.getElementById('orrabot-helm').dispatchEvent(
      new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2}));
  await when('go-accent');
  report('accent', state());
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
                                 fetch('/__wait/desk-theme').then(() =>
                                   localStorage.setItem('borvak_accent_color', '#AA5500'));""")
        # WebKit's mock microphone, for the voice message.
        program = self.start(variant="mock_capture")
        widget = program.window("Orrabot")
        x0, y0, w0, h0 = x11.wait_until(
            lambda: (lambda g: g if g[2:] == (68, 68) else None)(x11.geometry(widget)), 10,
            "the closed widget at 68 x 68")
        self.service.state.report("started", "1")
        start = json.loads(self.service.wait_result("start", timeout=20))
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
            lambda: (lambda g: g if g[2:] == (520, 560) else None)(x11.geometry(widget)), 10,
            "the open widget at 520 x 560")
        self.assertEqual((x1, y1 + h1), (x0, y0 + h0))
        self.screenshot("widget-open-shell.png")

        self.service.state.report("send", "1")
        reply = self.service.wait_result("reply", timeout=30)
        self.assertIn("Atelier Durand", reply)

        self.assertIn("/api/chat", self.gateway_paths())

        # A voice message from WebKit's mock microphone goes to the gateway.
        self.service.state.report("voice", "1")
        x11.wait_until(lambda: "/api/transcribe" in self.gateway_paths(), 20,
                       "the recording at the gateway")

        self.service.state.report("close", "1")
        try:
            x11.wait_until(lambda: x11.geometry(widget) == (x0, y0, 68, 68), 10,
                           "the closed widget back where it was")
        except AssertionError:
            self.fail("closed at %r, opened at %r, was at %r" % (
                x11.geometry(widget), (x1, y1, w1, h1), (x0, y0, w0, h0)))

        # A press and a move on the button drag the window with it.
        x, y, w, h = x11.geometry(widget)
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "mousedown", "1"],
                       check=True)
        # Slow steps: the native drag starts once the page has seen a move.
        for step in range(1, 41):
            subprocess.run(["xdotool", "mousemove", str(x + w // 2 + 10 * step),
                            str(y + h // 2 - 5 * step)], check=True)
            time.sleep(0.05)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        x11.wait_until(lambda: x11.geometry(widget)[0] >= x + 100, 10, "the widget dragged")
        self.assertEqual(x11.geometry(widget)[2:], (68, 68))

        # A right click on the button cycles its shape and saves it.
        self.service.state.report("right-click", "1")
        x11.wait_until(lambda: '"shape":"helm"' in theme.read_text(), 10, "the new shape saved")

        # A theme change in the desk page reaches the widget.
        self.service.state.report("desk-theme", "1")
        x11.wait_until(lambda: theme.read_text().find("#AA5500") > 0, 15, "the desk theme saved")
        self.service.state.report("go-accent", "1")
        accent = json.loads(self.service.wait_result("accent"))
        self.assertTrue(accent["desk"], accent)
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
