"""Back and Forward to pages kept in WebKit's back/forward cache: a page
that comes back is the page it left, with its listeners, resource ids and
pending calls, and hears only what happens while it is shown."""

import json
import unittest

from harness import PORT, ProgramTest

# The desk page (/app) and another service page (/app?away), each counting
# its visits in the tab's session storage. Every visit calls a command,
# saves a theme with its own mark and waits to hear that mark, then goes
# on when the test says so: desk1 -> away1 -> Back -> desk2 -> Forward ->
# away2 -> Back -> desk3.
DESK_SCRIPT = """
(() => {
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => ({ok: v}), e => ({err: String(e)}));
  const page = location.search === '?away' ? 'away' : 'desk';
  const marks = [];
  const listening = B.event.listen('borvak-theme-change', e => {
    const payload = JSON.parse(e.payload);
    if (payload.mark) marks.push(payload.mark);
  });
  let image = null;
  // A relay call that the fixture answers once the test releases it, while
  // the desk page is away.
  let held = null;
  const next = {desk1: () => { location.href = '/app?away'; }, away1: () => history.back(),
                desk2: () => history.forward(), away2: () => history.back()};
  addEventListener('pageshow', async (e) => {
    const visit = Number(sessionStorage.getItem(page) || 0) + 1;
    sessionStorage.setItem(page, String(visit));
    const name = page + visit;
    const out = {persisted: e.persisted};
    // Enough garbage for full collections: what the extension keeps for
    // this page must outlive them.
    for (let round = 0; round < 8; round++) {
      const junk = [];
      for (let i = 0; i < 256; i++) junk.push(new Array(32768).fill(round + i));
    }
    out.listen = await settle(listening.then(() => null));
    if (image === null) image = await B.image.new({rgba: [1, 2, 3, 4], width: 1, height: 1});
    out.image = await settle(B.core.invoke('plugin:image|size', {rid: image}));
    out.theme = typeof (await settle(B.core.invoke('load_theme'))).ok;
    out.save = await settle(B.core.invoke('save_theme', {themeJson: JSON.stringify({mark: name})}));
    await until(async () => marks.includes(name), v => v);
    out.marks = marks.slice();
    if (name === 'desk1') {
      held = settle(B.core.invoke('http_get', {
        url: 'http://127.0.0.1:%(port)d/__wait/release', headers: {}}));
    } else if (page === 'desk') {
      out.held = await held;
    }
    await report(name, out);
    await when('go-' + name);
    if (next[name]) next[name]();
  });
})();
"""

# A window the desk page opened holds the desk's invoke and calls it while
# the desk is in the cache; the call waits for the desk and goes out,
# stamped with the desk's own address, once it is back.
HELD_CALL_SCRIPT = """
(() => {
  if (location.search === '?popup') {
    const invoke = opener.__WEBSHELL__.core.invoke;
    (async () => {
      await report('popup-ready', '1');
      await when('go-popup');
      const where = () => opener.location.search;
      invoke('load_theme').then(v => report('popup-call', {ok: typeof v, where: where()}),
                                e => report('popup-call', {err: String(e), where: where()}));
      report('popup-called', where());
    })();
    return;
  }
  addEventListener('pageshow', async (e) => {
    if (location.search === '?away') {
      await report('away', '1');
      await when('go-back');
      history.back();
    } else if (!e.persisted) {
      window.open('/app?popup', 'held', 'width=200,height=200');
      await when('popup-ready');
      location.href = '/app?away';
    } else {
      report('back', '1');
    }
  });
})();
"""

# The desk page rewrites itself with document.open()/write()/close(),
# which erases the window's listeners, goes away and comes back from the
# cache: it is answered and hears as before.
REWRITTEN_SCRIPT = """
(() => {
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => ({ok: v}), e => ({err: String(e)}));
  if (location.search === '?away') {
    addEventListener('pageshow', async () => {
      await report('away', '1');
      history.back();
    });
    return;
  }
  addEventListener('load', () => setTimeout(async () => {
    document.open();
    document.write('<!doctype html><title>Rewritten</title><p>rewritten</p>');
    document.close();
    const marks = [];
    await B.event.listen('borvak-theme-change', e => marks.push(JSON.parse(e.payload).mark));
    const image = await B.image.new({rgba: [1, 2, 3, 4], width: 1, height: 1});
    const visit = async (name) => {
      const out = {theme: typeof (await settle(B.core.invoke('load_theme'))).ok};
      out.image = await settle(B.core.invoke('plugin:image|size', {rid: image}));
      out.save = await settle(B.core.invoke('save_theme',
                                            {themeJson: JSON.stringify({mark: name})}));
      await until(async () => marks.includes(name), v => v);
      out.marks = marks.slice();
      return out;
    };
    addEventListener('pageshow', async (e) => {
      if (e.persisted) report('back', Object.assign(await visit('back'), {persisted: true}));
    });
    await report('rewritten', await visit('rewritten'));
    location.href = '/app?away';
  }));
})();
"""


class BackForward(ProgramTest):
    def test_pages_restored_from_the_cache_answer_and_hear(self):
        self.service.configure(desk_script=DESK_SCRIPT % {"port": PORT})
        program = self.start()

        def visit(name):
            out = self.service.wait_result(name)
            if out is None:
                self.fail("the visit %s never reported" % name)
            return json.loads(out)

        image = {"ok": {"width": 1, "height": 1}}
        # Each visit hears its own marks and none saved while it was away.
        cases = [
            ("desk1", False, ["desk1"]),
            ("away1", False, ["away1"]),
            ("desk2", True, ["desk1", "desk2"]),
            ("away2", True, ["away1", "away2"]),
            ("desk3", True, ["desk1", "desk2", "desk3"]),
        ]
        for name, persisted, marks in cases:
            out = visit(name)
            self.assertEqual(out["persisted"], persisted, name)
            self.assertEqual(out["listen"], {"ok": None}, name)
            self.assertEqual(out["image"], image, name)
            self.assertEqual(out["theme"], "string", name)
            self.assertEqual(out["save"], {"ok": None}, name)
            self.assertEqual(out["marks"], marks, name)
            if name in ("desk2", "desk3"):
                # Answered while the page was in the cache, settled once it
                # came back.
                self.assertEqual(out["held"], {"ok": ""}, name)
            if name == "away1":
                self.service.state.report("release", "1")
            self.service.state.report("go-" + name, "1")
        # Each visit ran once: no page was loaded afresh.
        self.assertEqual({n: len(self.service.state.results[n]) for n, _, _ in cases},
                         {n: 1 for n, _, _ in cases})
        self.assertEqual(len([r for r in self.service.state.requests if r["path"] == "/app"]), 2)
        self.close_desk(program)

    def test_a_call_made_while_in_the_cache_waits_for_the_page(self):
        self.service.configure(desk_script=HELD_CALL_SCRIPT)
        program = self.start()
        self.assertEqual(self.service.wait_result("away"), "1")
        self.service.state.report("go-popup", "1")
        self.assertEqual(self.service.wait_result("popup-called"), "?away")
        self.service.state.report("go-back", "1")
        self.assertEqual(self.service.wait_result("back"), "1")
        self.assertEqual(json.loads(self.service.wait_result("popup-call")),
                         {"ok": "string", "where": ""})
        self.close_desk(program)

    def test_a_rewritten_page_restored_from_the_cache_is_answered(self):
        self.service.configure(desk_script=REWRITTEN_SCRIPT)
        program = self.start()
        image = {"ok": {"width": 1, "height": 1}}
        for name, marks in [("rewritten", ["rewritten"]), ("back", ["rewritten", "back"])]:
            out = self.service.wait_result(name)
            self.assertIsNotNone(out, "the %s page was never answered" % name)
            out = json.loads(out)
            self.assertEqual(out["theme"], "string", name)
            self.assertEqual(out["image"], image, name)
            self.assertEqual(out["save"], {"ok": None}, name)
            self.assertEqual(out["marks"], marks, name)
        self.assertEqual(self.service.wait_result("away"), "1")
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
