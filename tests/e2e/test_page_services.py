"""Theme relay from the desk page to the theme file and the widget, desk
routing, window resizing, and the menu's show/hide and open entries."""

import json
import unittest
from pathlib import Path

import sni
import x11
from harness import ProgramTest

# Pages wait for the test's go-ahead through the fixture (when()).
DESK_SCRIPT = """
if (location.pathname === '/app') {
  report('desk', JSON.stringify({
    consent: localStorage.getItem('borvak_cookie_consent'),
    helm: getComputedStyle(document.getElementById('orrabot-helm')).display,
  }));
  localStorage.setItem('borvak_accent_color', '#112233');
  localStorage.setItem('borvak_button_shape', 'he"lm');
  when('go-route').then(() =>
      window.__WEBSHELL__.core.invoke('open_desk_route', {route: '/app/orders/A-17'})
        // The route moves the desk away, which would cancel a plain fetch
        // still on its way.
        .then(v => fetch('/__report/route', {method: 'POST', body: JSON.stringify(v), keepalive: true})));
}
"""

WIDGET_SCRIPT = """
window.OrrabotWidget = {open: () => report('opened', '1')};
(async () => {
  const B = window.__WEBSHELL__;
  await B.event.listen('borvak-theme-change', e => report('theme', e.payload));
  when('go-resize').then(() =>
      B.core.invoke('resize_window', {label: 'orrabot_widget', width: 300, height: 250})
        .then(v => report('resized', JSON.stringify(v))));
  report('widget-ready', '1');
})();
"""


class PageServices(ProgramTest):
    def setUp(self):
        super().setUp()
        self.watcher = self.with_watcher()

    def test_theme_route_resize_and_menu(self):
        self.service.configure(desk_script=DESK_SCRIPT, widget_script=WIDGET_SCRIPT)
        program = self.start()
        self.assertEqual(self.service.wait_result("widget-ready"), "1")
        desk = json.loads(self.service.wait_result("desk"))
        self.assertEqual(desk, {"consent": "essential", "helm": "none"})

        # The desk page's choice reaches the widget and the theme file.
        expected = '{"shape":"he\\"lm","accent":"#112233","theme":"light"}'
        theme = x11.wait_until(
            lambda: next((t for t in self.service.state.results.get("theme", [])
                          if t == expected), None), what="the desk theme at the widget")
        self.assertEqual(theme, expected)
        path = Path(self.home) / ".config" / "borvak" / "theme.json"
        self.assertEqual(path.read_text(), expected)

        # Routing and resizing, asked for from pages through events.
        widget = program.window("Orrabot")
        self.service.state.report("go-resize", "1")
        self.assertEqual(self.service.wait_result("resized"), "null")
        x11.wait_until(lambda: x11.geometry(widget)[2:] == (300, 250),
                       what="the widget at 300 x 250")
        self.service.state.report("go-route", "1")
        self.assertEqual(self.service.wait_result("route"), "null")
        self.assertIsNotNone(self.service.wait_request("/app/orders/A-17"))

        # The menu: toggle twice, then open.
        _, service = self.watcher.wait_item()
        menu = sni.item_properties(service)["Menu"]
        ids = {p["label"]: i for i, p in sni.menu_entries(service, menu)}
        sni.menu_click(service, menu, ids["Afficher / masquer le blob"])
        x11.wait_until(lambda: "IsUnMapped" in x11.run("xwininfo", "-id", widget),
                       what="the widget window hidden")
        sni.menu_click(service, menu, ids["Afficher / masquer le blob"])
        x11.wait_until(lambda: "IsViewable" in x11.run("xwininfo", "-id", widget),
                       what="the widget window shown")
        sni.menu_click(service, menu, ids["Afficher / masquer le blob"])
        sni.menu_click(service, menu, ids["Ouvrir l'assistant"])
        self.assertEqual(self.service.wait_result("opened"), "1")
        x11.wait_until(lambda: "IsViewable" in x11.run("xwininfo", "-id", widget),
                       what="the widget window shown by the open entry")
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
