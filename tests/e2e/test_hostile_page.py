"""A faulty admitted page against the real program: a message nested
70,000 deep, a chain of submenus, a menu of thousands of items, ten large
images and a thousand listeners of one big emit. Each is answered (refused
where a limit or budget applies); after each the program still answers
close_popover and keeps both windows, and its memory stays under 1 GB."""

import json
import struct
import unittest
import zlib
from pathlib import Path

from harness import ProgramTest  # noqa: E402

CASES = ["deep", "submenus", "items", "images", "answers", "listeners"]
GIB = 1 << 30
# The JSON text of 2048 x 2048 pixels of 255: "[255,255,…]".
ANSWER = 2048 * 2048 * 4 * 4 + 1
FULL = ("over the page's budget for images: it holds %d bytes, this needs %d bytes more, at "
        "most 268435456 bytes in all" % ((16 << 20) + 3 * ANSWER, ANSWER))


def blank_png(side, value=0):
    """A PNG of side x side pixels of one |value| in each channel: a few
    kilobytes on disk, 64 MiB decoded at 4096."""
    raw = (b"\0" + bytes([value]) * (side * 4)) * side

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


DESK_SCRIPT = r"""
(async () => {
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => ({ok: v}), e => ({err: String(e)}));
  const inv = (op, args) => settle(B.core.invoke('plugin:' + op, args));
  const DATA = __DATA__;
  const name = new URLSearchParams(location.search).get('case') || DATA.cases[0];
  const nested = (n) => '['.repeat(n) + '0' + ']'.repeat(n);
  const emitText = (op, payload) => '{"cmd":"plugin:event|' + op +
      '","args":{"target":"borvak","event":"e","payload":' + payload + '}}';
  const out = {};

  if (name === 'deep') {
    out.emit = await settle(B.core.ipc(emitText('emit', nested(70000))));
    out.emit_to = await settle(B.core.ipc(emitText('emit_to', nested(70000))));
    // The message and its arguments are two levels of the 512.
    out.at_limit = await settle(B.core.ipc(emitText('emit', nested(510))));
    out.past_limit = await settle(B.core.ipc(emitText('emit', nested(511))));
  }

  if (name === 'submenus') {
    // Each new submenu appended to the one before, until one is refused.
    let prev = (await inv('menu|new', {kind: 'Submenu', text: 's0'})).ok;
    for (let i = 1; i <= 200000 && !out.chain; i++) {
      const next = (await inv('menu|new', {kind: 'Submenu', text: 's' + i})).ok;
      const placed = await inv('menu|append', {rid: prev.rid, items: [next.rid]});
      if (placed.err) out.chain = {at: i, err: placed.err};
      prev = next;
    }
    // Then more resources than a page may hold, all at once.
    const made = await Promise.all(Array.from({length: DATA.maxResources},
        (_, i) => inv('menu|new', {kind: 'MenuItem', text: 'm' + i})));
    const held = made.filter(r => r.ok);
    out.flood = {made: held.length, refused: made.length - held.length,
                 err: (made.find(r => r.err) || {}).err};
    out.kept = await inv('menu|text', {rid: held[0].ok.rid});
    out.close = await inv('resources|close', {rid: held[1].ok.rid});
    out.after_close = typeof (await inv('menu|new', {kind: 'MenuItem', text: 'again'})).ok;
  }

  if (name === 'items') {
    const items = await Promise.all(Array.from({length: DATA.items},
        (_, i) => B.core.invoke('plugin:menu|new', {kind: 'MenuItem', text: 'i' + i})));
    const menu = await B.core.invoke('plugin:menu|new',
                                     {kind: 'Menu', items: items.map(x => x.rid)});
    const listed = await inv('menu|items', {rid: menu.rid});
    out.items = listed.err || listed.ok.length;
    out.same_ids = !listed.err && listed.ok.every((r, i) => r.rid === items[i].rid);
  }

  if (name === 'images') {
    out.images = [];
    for (let i = 0; i < 10; i++) out.images.push(await inv('image|from_path', {path: DATA.bigPath}));
    const held = out.images.filter(r => r.ok !== undefined).map(r => r.ok);
    out.rgba_full = await inv('image|rgba', {rid: held[0]});
    out.size = await inv('image|size', {rid: held[0]});
    out.close = await inv('resources|close', {rid: held[held.length - 1]});
    const small = await inv('image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
    out.small_rgba = await inv('image|rgba', {rid: small.ok});
    out.rgba_big = await inv('image|rgba', {rid: held[0]});
  }

  if (name === 'answers') {
    // Answers made at once share the budget: 16 MiB of pixels held, each
    // answer 64 MiB as JSON text, so three at a time fit in what is left.
    const rid = (await inv('image|from_path', {path: DATA.whitePath})).ok;
    const all = await Promise.all(Array.from({length: 10}, () => inv('image|rgba', {rid: rid})));
    out.answers = all.map(r => r.err || r.ok.length);
    // Delivered, they give their shares back.
    const again = await inv('image|rgba', {rid: rid});
    out.again = again.err || again.ok.length;
    // Bytes that no operation takes are refused before they are copied.
    const huge = new Uint8Array(256 << 20);
    await report('bytes-ready', '1');
    await when('go-bytes');
    out.huge = await settle(B.image.new({rgba: huge, width: 8192, height: 8192}));
  }

  if (name === 'listeners') {
    let heard = 0;
    const handler = (e) => { if (e.payload.length === DATA.emitBytes) heard++; };
    out.listen = {ok: 0};
    for (let i = 0; i < DATA.maxListeners + 100 && !out.listen.err; i++) {
      const r = await settle(B.event.listen('big', handler));
      if (r.err) out.listen.err = r.err;
      else out.listen.ok++;
    }
    out.emit = await settle(B.event.emit('big', 'x'.repeat(DATA.emitBytes)));
    const until = Date.now() + 90000;
    while (heard < out.listen.ok && Date.now() < until) await new Promise(r => setTimeout(r, 50));
    out.heard = heard;
  }

  out.close_popover = await settle(B.core.invoke('close_popover', {}));
  await report(name, out);
  const next = DATA.cases[DATA.cases.indexOf(name) + 1];
  if (next) location.search = '?case=' + next;
})();
"""


class HostilePage(ProgramTest):
    def result(self, name):
        value = self.service.wait_result(name, timeout=150)
        self.assertIsNotNone(value, "no result %r" % name)
        return json.loads(value)

    def status_bytes(self, pid, field):
        for line in Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
        self.fail("no %s for %d" % (field, pid))

    def peak_rss(self, pid):
        return self.status_bytes(pid, "VmHWM")

    def rss(self, pid):
        return self.status_bytes(pid, "VmRSS")

    def test_each_input_is_answered_and_the_program_stays(self):
        big = Path(self.home) / "big.png"
        big.write_bytes(blank_png(4096))
        white = Path(self.home) / "white.png"
        white.write_bytes(blank_png(2048, 255))
        data = {"cases": CASES, "bigPath": str(big), "whitePath": str(white), "maxResources": 10000, "items": 9000,
                "maxListeners": 1000, "emitBytes": 1 << 20}
        self.service.configure(desk_script=DESK_SCRIPT.replace("__DATA__", json.dumps(data)))
        program = self.start()
        program.window("Veltora")
        program.window("Orrabot")

        budget = "over the page's budget for "
        # input -> (what it must have answered, as a check on the page's record)
        checks = {
            "deep": lambda r: [
                self.assertEqual(r["emit"], {"err": "malformed message: nested too deeply"}),
                self.assertEqual(r["emit_to"], {"err": "malformed message: nested too deeply"}),
                self.assertEqual(r["at_limit"], {"ok": None}),
                self.assertEqual(r["past_limit"], {"err": "malformed message: nested too deeply"}),
            ],
            "submenus": lambda r: [
                self.assertEqual(r["chain"]["at"], 33, r["chain"]),
                self.assertIn("would nest menus too deeply: at most 32 menus", r["chain"]["err"]),
                # 34 submenus were held already.
                self.assertEqual(r["flood"]["made"], 10000 - 34, r["flood"]),
                self.assertEqual(r["flood"]["refused"], 34),
                self.assertIn(budget + "resources: it holds 10000", r["flood"]["err"]),
                self.assertEqual(r["kept"], {"ok": "m0"}),
                self.assertEqual(r["close"], {"ok": None}),
                self.assertEqual(r["after_close"], "object"),
            ],
            "items": lambda r: [
                self.assertEqual(r["items"], 9000),
                self.assertTrue(r["same_ids"]),
            ],
            "images": lambda r: [
                # 4 x 64 MiB is the whole budget.
                self.assertEqual([("ok" in i) for i in r["images"]], [True] * 4 + [False] * 6),
                self.assertIn(budget + "images: it holds 268435456 bytes, this needs 67108864",
                              r["images"][4]["err"]),
                self.assertIn(budget + "images", r["rgba_full"]["err"]),
                self.assertEqual(r["size"], {"ok": {"width": 4096, "height": 4096}}),
                self.assertEqual(r["close"], {"ok": None}),
                self.assertEqual(r["small_rgba"], {"ok": [1, 2, 3, 4]}),
                self.assertIn(budget + "images", r["rgba_big"]["err"]),
            ],
            "answers": lambda r: [
                # Never more than three on their way at once (one delivered
                # early may let a later call in), and those past them refused.
                self.assertEqual(r["answers"][:3], [2048 * 2048 * 4] * 3, r["answers"]),
                self.assertIn(FULL, r["answers"], r["answers"]),
                self.assertEqual(set(r["answers"]), {2048 * 2048 * 4, FULL}, r["answers"]),
                self.assertEqual(r["again"], 2048 * 2048 * 4),
                self.assertEqual(r["huge"], {"err": "the bytes at /rgba are too large: "
                                                    "268435456 bytes, at most 67108864"}),
                self.assertLess(self.peak_rss(program.pid), self.rss_before_bytes + (100 << 20)),
            ],
            "listeners": lambda r: [
                self.assertEqual(r["listen"]["ok"], 1000, r["listen"]),
                self.assertIn(budget + "event listeners: it holds 1000", r["listen"]["err"]),
                self.assertEqual(r["emit"], {"ok": None}),
                self.assertEqual(r["heard"], 1000),
            ],
        }
        for name in CASES:
            with self.subTest(name):
                if name == "answers":
                    self.result("bytes-ready")
                    # The peak from here on.
                    Path("/proc/%d/clear_refs" % program.pid).write_text("5")
                    self.rss_before_bytes = self.rss(program.pid)
                    self.service.state.report("go-bytes", "1")
                r = self.result(name)
                checks[name](r)
                self.assertEqual(r["close_popover"], {"ok": None})
                program.window("Veltora")
                program.window("Orrabot")
                self.assertIsNone(program.proc.poll(), "the program ended")
                self.assertLess(self.peak_rss(program.pid), GIB)
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
