"""The script bridge in the real program: commands and shell operations
from admitted pages, refusals for others, events, a cross-origin frame and
garbage on the raw channel."""

import json
import unittest

from harness import ProgramTest, PORT

DESK_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const out = {bridge: typeof B, invoke: B && typeof B.core.invoke,
               label: B && B.window.getCurrentWindow().label};
  const settle = (p) => p.then(v => 'resolved ' + JSON.stringify(v), e => 'rejected ' + String(e));
  out.ping = await settle(B.core.invoke('ping'));
  out.upper = await settle(B.core.invoke('HTTP_GET', {}));
  out.load_theme = await settle(B.core.invoke('load_theme'));
  out.bad_args = await settle(B.core.invoke('resize_popover', {width: '10', height: 2}));
  out.set_title = await settle(B.core.invoke('plugin:window|set_title', {value: 'x'}));
  out.register = await settle(B.globalShortcut.register('Ctrl+K'));
  out.not_object = await settle(B.core.invoke('close_popover', [1, 2]));
  out.garbage = await settle(B.core.ipc('garbage{'));
  out.no_cmd = await settle(B.core.ipc('{"args": {}}'));
  out.after_garbage = await settle(B.core.invoke('ping'));
  await when('widget-listening');
  // Events: a handler hears its own emit, with the record's members.
  let hear;
  const heard = new Promise(resolve => { hear = resolve; });
  const unlisten = await B.event.listen('desk-evt', e => hear(e));
  out.emit = await settle(B.event.emit('desk-evt', {n: 1, s: 'é'}));
  out.heard = await heard;
  await unlisten();
  B.event.emit('desk-evt', {n: 2});
  // Texts cut inside a surrogate pair: JSON.stringify writes the lone
  // halves as escapes.
  let hearCut;
  const cutHeard = new Promise(resolve => { hearCut = resolve; });
  await B.event.listen('cut-evt', e => hearCut(e.payload));
  out.cut_emit = await settle(B.event.emit('cut-evt', {high: 'a\\ud83d', low: '\\ude00b',
                                                       pair: '\\ud83d\\ude00', '\\udbff': 1}));
  if (out.cut_emit === 'resolved null') out.cut = await cutHeard;
  out.emit_to = await settle(B.event.emitTo('orrabot_widget', 'to-widget', {hello: 'widget'}));
  report('desk', out);
  const frame = document.createElement('iframe');
  frame.src = 'http://localhost:%(port)d/frame.html';
  document.body.appendChild(frame);
  // Then, once the frame has reported, the desk window leaves for another origin.
  await when('frame');
  location.href = 'http://localhost:%(port)d/foreign.html';
})();
"""

WIDGET_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const label = B.window.getCurrentWindow().label;
  await B.event.listen('to-widget', e => report('widget-event', {label, e}));
  await B.event.listen('desk-evt', e => report('widget-desk-evt', e));
  report('widget-listening', label);
})();
"""


class Bridge(ProgramTest):
    def test_commands_events_frames_and_refusals(self):
        self.service.configure(desk_script=DESK_SCRIPT % {"port": PORT},
                               widget_script=WIDGET_SCRIPT)
        program = self.start()

        self.assertEqual(self.service.wait_result("widget-listening"), "orrabot_widget")
        desk = json.loads(self.service.wait_result("desk"))
        self.assertEqual(desk["bridge"], "object")
        self.assertEqual(desk["invoke"], "function")
        self.assertEqual(desk["label"], "borvak")
        self.assertEqual(desk["ping"], "rejected command ping not found")
        self.assertEqual(desk["upper"], "rejected command HTTP_GET not found")
        self.assertNotIn("not allowed by ACL", desk["load_theme"])
        self.assertIn("`width`", desk["bad_args"])
        self.assertIn("resize_popover", desk["bad_args"])
        self.assertEqual(desk["set_title"],
                         "rejected Command plugin:window|set_title not allowed by ACL")
        self.assertEqual(desk["register"],
                         "rejected Command plugin:global-shortcut|register not allowed by ACL")
        self.assertTrue(desk["not_object"].startswith("rejected malformed message"), desk)
        self.assertTrue(desk["garbage"].startswith("rejected malformed message"), desk)
        self.assertTrue(desk["no_cmd"].startswith("rejected malformed message"), desk)
        self.assertEqual(desk["after_garbage"], "rejected command ping not found")
        self.assertEqual(desk["emit"], "resolved null")
        self.assertEqual(desk["heard"]["event"], "desk-evt")
        self.assertIsInstance(desk["heard"]["id"], int)
        self.assertEqual(desk["heard"]["payload"], {"n": 1, "s": "é"})
        self.assertEqual(desk["emit_to"], "resolved null")
        self.assertEqual(desk["cut_emit"], "resolved null")
        self.assertEqual(desk["cut"], {"high": "a\ufffd", "low": "\ufffdb",
                                       "pair": "\U0001f600", "\ufffd": 1})

        widget = json.loads(self.service.wait_result("widget-event"))
        self.assertEqual(widget["label"], "orrabot_widget")
        self.assertEqual(widget["e"]["event"], "to-widget")
        self.assertEqual(widget["e"]["payload"], {"hello": "widget"})
        # The widget heard the desk's emit to every page, once (before unlisten
        # in the desk, which does not concern the widget's own handler).
        self.assertEqual(json.loads(self.service.wait_result("widget-desk-evt"))["payload"],
                         {"n": 1, "s": "é"})

        frame = json.loads(self.service.wait_result("frame"))
        self.assertEqual(frame["own"], "undefined")
        self.assertEqual(frame["parent"], "SecurityError")
        self.assertEqual(frame["top"], "SecurityError")

        # The desk window left for another origin: everything is refused.
        foreign = json.loads(self.service.wait_result("foreign"))
        self.assertEqual(len(foreign), 19)
        for name, outcome in foreign.items():
            if name == "ping":
                self.assertEqual(outcome, "command ping not found")
            else:
                self.assertEqual(outcome, "Command %s not allowed by ACL" % name, name)
        self.close_desk(program)


# A window the desk opens on a page of its own origin: the page takes over
# the window object of the blank document the window starts with, and the
# bridge installed there. Its calls are answered (refused: the window has no
# label), none left pending.
OPENED_SCRIPT = """
(async () => {
  if (location.search !== '?opened') {
    window.open('/app?opened', 'opened', 'width=300,height=200');
    return;
  }
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => 'resolved ' + JSON.stringify(v), e => 'rejected ' + String(e));
  report('opened', {
    load_theme: await settle(B.core.invoke('load_theme')),
    set_title: await settle(B.core.invoke('plugin:window|set_title', {value: 'x'})),
    listen: await settle(B.event.listen('x', () => {})),
  });
})();
"""


class OpenedWindow(ProgramTest):
    def test_a_same_origin_page_in_an_opened_window_is_answered(self):
        self.service.configure(desk_script=OPENED_SCRIPT)
        program = self.start()
        out = self.service.wait_result("opened")
        self.assertIsNotNone(out, "the opened window's calls were never answered")
        self.assertEqual(json.loads(out), {
            "load_theme": "rejected Command load_theme not allowed by ACL",
            "set_title": "rejected Command plugin:window|set_title not allowed by ACL",
            "listen": "rejected Command plugin:event|listen not allowed by ACL",
        })
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
