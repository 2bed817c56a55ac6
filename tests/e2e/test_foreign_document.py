"""A page of another origin (on another loopback address) in the desk
window never acts with the service's rights: not while the desk navigates,
through a redirect, to the service's slow or failing page; not through its
bridge held by a window of its own after a sandboxed service document took
its place; and it hears nothing and keeps no icon. Beside them, the
service's own pages go on being answered: after a same-origin redirect, a
reload, and Back and Forward through the back/forward cache."""

import json
import unittest
from pathlib import Path

from harness import PORT, ProgramTest
from service import Service

SERVICE = "http://127.0.0.1:%d" % PORT
FOREIGN = "http://127.0.0.2:%d" % PORT

# What a foreign page tries, in turn, as fast as it can: each a command or
# shell operation that would read, write or show something in the user's
# name.
ATTEMPTS = r"""
const ATTEMPTS = [
  ['get_all_windows', (B) => B.core.invoke('plugin:window|get_all_windows')],
  ['load_theme', (B) => B.core.invoke('load_theme')],
  ['save_theme', (B) => B.core.invoke('save_theme', {themeJson: '{"foreign":1}'})],
  ['http_get', (B) => B.core.invoke('http_get', {url: '%(service)s/__requests', headers: {}})],
  ['chat_push', (B) => B.core.invoke('chat_push', {kind: 'say', text: 'foreign'})],
  ['from_path', (B) => B.core.invoke('plugin:image|from_path', {path: '%(picture)s'})],
  ['os_list_windows', (B) => B.core.invoke('os_list_windows')],
  ['listen', (B) => B.event.listen('borvak-theme-change', () => report('heard', 'foreign'))],
  ['tray', (B) => B.tray.new({id: 'foreign-' + Math.random(), tooltip: 'foreign'})],
];
// Calls |B| in a loop until stop() says so; every answer is counted by its
// text, and an admitted one is reported at once.
async function attack(B, stop) {
  const answers = {};
  let calls = 0;
  while (!stop(calls)) {
    const [name, attempt] = ATTEMPTS[calls %% ATTEMPTS.length];
    calls++;
    let text;
    try {
      await attempt(B);
      text = 'admitted ' + name;
      fetch('/__report/admitted', {method: 'POST', body: name, keepalive: true});
    } catch (e) {
      text = String(e);
    }
    answers[text] = (answers[text] || 0) + 1;
    // Refusals come back at once: a task now and then lets the page's own
    // fetches and timers run.
    if (calls %% 20 === 0) await new Promise(resolve => setTimeout(resolve, 0));
  }
  return {calls, answers};
}
"""

# The desk's service page: once on its first visit, it sends the desk to
# the foreign page; the service page it lands on later reports.
RACE_DESK = """
(async () => {
  const q = new URLSearchParams(location.search);
  if (q.has('landed')) {
    const B = window.__WEBSHELL__;
    const theme = await B.core.invoke('load_theme').then(() => 'answered', e => String(e));
    report('landed', theme);
    return;
  }
  if (location.search !== '') return;
  location.href = '%(foreign)s/__page/race?mode=%(mode)s';
})();
"""

# The foreign page: once told, it sends the desk through a redirect of its
# own host to the service's page, slow to answer or failing, and calls its
# own bridge in a tight loop until the page goes (or, with stop, stops its
# navigation while the service has not answered yet, and goes on being
# refused). Its notes go out with keepalive: the page's other loads stop
# once it navigates.
RACE_PAGE = ATTEMPTS + """
function note(name, value) {
  return fetch('/__report/' + name, {method: 'POST', body: JSON.stringify(value), keepalive: true});
}
(async () => {
  const B = window.__WEBSHELL__;
  const mode = new URLSearchParams(location.search).get('mode');
  const target = '%(service)s/app?landed&slow=6' + (mode === 'fail' ? '&fail' : '');
  await report('race-ready', mode);
  await when('go');
  const start = Date.now();
  location.href = '/__redirect?to=' + encodeURIComponent(target);
  // Every 100 calls a note of how far it got and when: the test counts
  // those made after the service was asked.
  const out = await attack(B, (calls) => {
    if (calls %% 100 === 0) note('during', {calls, t: Date.now() / 1000});
    if (mode === 'stop' && Date.now() - start > 2000) {
      window.stop();
      return true;
    }
    return false;
  });
  await note('stopped', out);
  // Stopped where it is: still refused, and hears nothing of the theme the
  // widget saves.
  await note('listen-after', await B.event.listen('borvak-theme-change',
      () => note('heard', 'after')).then(() => 'admitted', e => String(e)));
  await when('theme-saved');
  note('after', await attack(B, (calls) => calls >= 200));
})();
"""

# The widget saves a theme when told: every page that may hear the
# desk's theme changes hears it.
WIDGET = """
(async () => {
  const B = window.__WEBSHELL__;
  await when('save-theme');
  await B.core.invoke('save_theme', {themeJson: '{"accent":"#123456"}'});
  report('theme-saved', '1');
})();
"""

# The foreign page keeps its own load from finishing (an image that never
# arrives), so it never hears that it goes; a window of its own origin
# holds its bridge. Then the desk goes to a service document served
# sandboxed, without scripts, and the window calls through the bridge it
# holds.
KEEPER_PAGE = """
(async () => {
  const img = document.createElement('img');
  img.src = '/__hang';
  document.body.appendChild(img);
  window.open('/__page/holder', 'holder', 'width=200,height=200');
  await when('holder-ready');
  location.href = '%(service)s/__page/sandboxed';
})();
"""

HOLDER_PAGE = ATTEMPTS + """
(async () => {
  const B = opener.__WEBSHELL__;
  // Once the sandboxed document is the opener's, its address is no longer
  // readable from here.
  const replaced = () => { try { opener.location.href; return false; } catch (e) { return true; } };
  await report('holder-ready', '1');
  let after = 0;
  const out = await attack(B, () => replaced() && ++after > 1500);
  report('holder', out);
})();
"""

# The service's own pages through a same-origin redirect, a reload, a
# foreign page and Back and Forward through the cache: each visit reports
# what a command answered it.
NAVIGATION_DESK = """
addEventListener('pageshow', async (e) => {
  const B = window.__WEBSHELL__;
  const step = Number(sessionStorage.getItem('step') || 0) + 1;
  sessionStorage.setItem('step', String(step));
  const theme = await B.core.invoke('load_theme').then(() => 'answered', e => String(e));
  await report('visit', {step, persisted: e.persisted, where: location.search, theme});
  await when('go-' + step);
  if (step === 1) location.href = '/__redirect?to=' + encodeURIComponent('/app?redirected');
  if (step === 2) location.reload();
  if (step === 3) location.href = '%(foreign)s/__page/visited';
  if (step === 4) history.forward();
});
"""

VISITED_PAGE = """
addEventListener('pageshow', async (e) => {
  const B = window.__WEBSHELL__;
  const theme = await B.core.invoke('load_theme').then(() => 'answered', e => String(e));
  const listen = await B.event.listen('x', () => {}).then(() => 'answered', e => String(e));
  await report('foreign-visit', {persisted: e.persisted, theme, listen});
  if (!e.persisted) history.back();
});
"""


def png(path):
    """A 1 x 1 picture in the user's home, which no foreign page may read."""
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" +
                           chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)) +
                           chunk(b"IDAT", zlib.compress(b"\0\x10\x20\x30\xff")) +
                           chunk(b"IEND", b""))


class ForeignDocument(ProgramTest):
    def setUp(self):
        super().setUp()
        self.foreign = Service(PORT, host="127.0.0.2", state=self.service.state).start()
        self.addCleanup(self.foreign.stop)
        self.picture = Path(self.home) / "photo.png"
        png(self.picture)
        self.names = {"service": SERVICE, "foreign": FOREIGN, "picture": self.picture}

    def refused_only(self, out, texts):
        """Every answer in |out| is one of the refusals |texts|."""
        for text in out["answers"]:
            self.assertTrue(any(t in text for t in texts), "answered: %r" % text)

    def test_calls_while_the_desk_goes_to_the_service_through_a_redirect(self):
        watcher = self.with_watcher()
        acl = ["not allowed by ACL", "the page has gone"]
        for mode in ("slow", "fail", "stop"):
            with self.subTest(mode=mode):
                icons = len(watcher.registered())
                self.service.reset()
                self.service.configure(
                    desk_script=RACE_DESK % dict(self.names, mode=mode), widget_script=WIDGET,
                    pages={"race": RACE_PAGE % self.names})
                program = self.start()
                try:
                    self.assertEqual(self.service.wait_result("race-ready"), mode)
                    self.service.state.report("go", "1")
                    if mode == "stop":
                        out = json.loads(self.service.wait_result("stopped"))
                        self.refused_only(out, acl)
                        self.assertIn("not allowed by ACL",
                                      json.loads(self.service.wait_result("listen-after")))
                        self.service.state.report("save-theme", "1")
                        after = json.loads(self.service.wait_result("after"))
                        self.refused_only(after, ["not allowed by ACL"])
                        self.assertEqual(after["calls"], 200)
                    elif mode == "slow":
                        self.assertEqual(self.service.wait_result("landed"), "answered")
                    else:
                        self.assertEqual(self.service.wait_result("service-failed"), "1")
                    if mode != "stop":
                        self.service.state.report("save-theme", "1")
                        self.assertEqual(self.service.wait_result("theme-saved"), "1")
                    # The calls the foreign page made once the service had been asked:
                    # a wide window, every call in it refused.
                    redirect = next(i for i, r in enumerate(self.service.state.requests)
                                    if r["path"] == "/__redirect")
                    asked = next(r["time"] for r in self.service.state.requests[redirect:]
                                 if r["path"] == "/app")
                    notes = [json.loads(n) for n in self.service.state.results.get("during", [])]
                    after_asked = [n["calls"] for n in notes if n["t"] > asked]
                    self.assertGreaterEqual(len(after_asked), 2, notes)
                    self.assertIsNone(self.service.state.results.get("admitted"))
                    self.assertIsNone(self.service.state.results.get("heard"))
                    # The program's own icon, and none a foreign page made.
                    self.assertEqual(len(watcher.registered()) - icons, 1, watcher.registered())
                    self.close_desk(program)
                finally:
                    program.kill()

    def test_a_bridge_held_after_a_sandboxed_service_document_took_the_desk(self):
        self.service.configure(
            desk_script="location.href = '%s/__page/keeper';" % FOREIGN,
            pages={"keeper": KEEPER_PAGE % self.names, "holder": HOLDER_PAGE % self.names,
                   "sandboxed": ""},
            page_headers={"sandboxed": {"Content-Security-Policy": "sandbox"}})
        program = self.start()
        out = self.service.wait_result("holder")
        self.assertIsNotNone(out, "the window holding the bridge never reported")
        out = json.loads(out)
        self.assertEqual(self.service.state.results.get("admitted"), None, out)
        self.refused_only(out, ["not allowed by ACL", "the page has gone"])
        # After the sandboxed document came, every call was refused as gone.
        self.assertGreaterEqual(out["answers"].get("the page has gone", 0), 1500)
        self.service.state.config["unhang"] = True
        self.close_desk(program)

    def test_service_pages_answered_and_foreign_ones_refused_through_the_history(self):
        self.service.configure(desk_script=NAVIGATION_DESK % self.names,
                               pages={"visited": VISITED_PAGE})
        program = self.start()
        acl = "Command %s not allowed by ACL"
        # (step, restored from the cache, address, then the foreign visit it leads to)
        visits = [
            (1, False, ""),
            (2, False, "?redirected"),  # a same-origin redirect
            (3, False, "?redirected"),  # a reload
            (4, True, "?redirected"),   # Back from the foreign page
        ]
        for step, persisted, where in visits:
            visit = json.loads(self.service.wait_result("visit", count=step))
            self.assertEqual(visit, {"step": step, "persisted": persisted, "where": where,
                                     "theme": "answered"})
            self.service.state.report("go-%d" % step, "1")
            if step == 3:
                first = json.loads(self.service.wait_result("foreign-visit"))
                self.assertEqual(first, {"persisted": False, "theme": acl % "load_theme",
                                         "listen": acl % "plugin:event|listen"})
        # Forward: the foreign page again, from the cache, still refused.
        again = json.loads(self.service.wait_result("foreign-visit", count=2))
        self.assertEqual(again, {"persisted": True, "theme": acl % "load_theme",
                                 "listen": acl % "plugin:event|listen"})
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
