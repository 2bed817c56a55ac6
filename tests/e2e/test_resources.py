"""Menus, notification-area icons, images and resource ids made by an
admitted page: a popup chosen with the keyboard, a page-made item on the
test watcher, the program's own icon changed and given back, and nothing
left behind once the page unloads."""

import base64
import json
import re
import struct
import subprocess
import unittest
import zlib
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

import sni  # noqa: E402
import x11  # noqa: E402
from harness import ProgramTest  # noqa: E402


def png(width, height, rgba, claimed=None):
    """A PNG file; |claimed| overrides the size its header states."""
    w, h = claimed or (width, height)
    raw = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def jpeg_claiming(jpeg, width, height):
    """The JPEG file with the size in its frame header replaced."""
    sof = jpeg.index(b"\xff\xc0")
    return jpeg[:sof + 5] + struct.pack(">HH", height, width) + jpeg[sof + 9:]


PIXELS = bytes([255, 0, 0, 255, 0, 0, 255, 128])  # opaque red, half-transparent blue
PNG = png(2, 1, PIXELS)
BOMB = png(1, 1, bytes(4), claimed=(100000, 100000))

# Each row: [operation, arguments]; the page answers with what each gave.
ERROR_CASES = [
    ["image|from_bytes", {"bytes": [1, 2, 3]}],
    ["image|from_bytes", {"bytes": "BOMB"}],
    ["image|from_bytes", {"bytes": "JPEG_BOMB"}],
    ["image|from_bytes", {"bytes": "TRUNCATED"}],
    ["image|from_bytes", {"bytes": [256]}],
    ["image|from_path", {"path": "/nonexistent/x.png"}],
    ["image|from_path", {"path": "/dev/zero"}],
    ["image|new", {"rgba": [1, 2, 3], "width": 1, "height": 1}],
    ["image|new", {"rgba": [], "width": 0, "height": 1}],
    ["image|size", {"rid": 999999}],
    ["resources|close", {"rid": 999999}],
    ["menu|new", {"kind": "Bogus"}],
    ["menu|new", {"kind": "MenuItem"}],
    ["menu|new", {"kind": "MenuItem", "text": "x", "accelerator": "Ctrl+Foo"}],
    ["menu|new", {"kind": "MenuItem", "text": "x", "accelerator": "Hyper+K"}],
    ["menu|new", {"kind": "Predefined", "item": "Fullscreen"}],
    ["tray|remove_by_id", {"id": "nope"}],
]

EXPECTED_ERRORS = [
    "unsupported image format: expected PNG or JPEG",
    "the image is too large: 100000 x 100000 pixels",
    "the image is too large: 60000 x 50000 pixels",
    "cannot decode the image",
    "invalid args `bytes` for command `plugin:image|from_bytes`: expected a sequence of bytes "
    "(integers 0 to 255)",
    "No such file or directory (os error 2)",
    "not a file: /dev/zero",
    "invalid args `rgba` for command `plugin:image|new`: expected 4 RGBA bytes for 1 x 1 "
    "pixels, got 3",
    "invalid args `rgba` for command `plugin:image|new`: `width` must be a whole number from "
    "1 to 8192",
    "resource id 999999 is closed or unknown",
    "resource id 999999 is closed or unknown",
    "invalid args `kind` for command `plugin:menu|new`: unknown kind `Bogus`: expected Menu, "
    "Submenu, MenuItem, Check, Icon or Predefined",
    "invalid args `text` for command `plugin:menu|new`: missing field `text`",
    "invalid args `accelerator` for command `plugin:menu|new`: unknown key `Foo` in `Ctrl+Foo`",
    "invalid args `accelerator` for command `plugin:menu|new`: unknown modifier `Hyper` in "
    "`Hyper+K`",
    "invalid args `item` for command `plugin:menu|new`: `Fullscreen` is not a predefined item "
    "here; expected one of Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Maximize, Hide, "
    "CloseWindow, Quit, About",
    "no notification-area icon with the id `nope`",
]

DESK_SCRIPT = r"""
(async () => {
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => ({ok: v}), e => ({err: String(e)}));
  const inv = (op, args) => settle(B.core.invoke('plugin:' + op, args));
  const bytes = (b64) => Array.from(atob(b64), c => c.charCodeAt(0));
  const DATA = __DATA__;
  if (location.search === '?second') {
    report('second', {
      old_image: await inv('image|size', {rid: Number(sessionStorage.imageRid)}),
      page_tray: await inv('tray|get_by_id', {id: 'page_tray'}),
      borvak: typeof (await inv('tray|get_by_id', {id: 'borvak_tray'})).ok,
    });
    return;
  }
  await B.event.listen(B.menu.EVENT, e => report('menu-event', e.payload));
  await B.event.listen(B.tray.EVENT, e => report('tray-event', e.payload));

  // Images.
  const img = {};
  const red = await B.image.fromBytes({bytes: new Uint8Array(bytes(DATA.png))});
  sessionStorage.imageRid = red;
  img.png = [await inv('image|size', {rid: red}), await inv('image|rgba', {rid: red})];
  const jpeg = await B.image.fromBytes({bytes: bytes(DATA.jpeg)});
  img.jpeg = await inv('image|size', {rid: jpeg});
  img.path = await inv('image|size', {rid: await B.image.fromPath({path: DATA.pngPath})});
  const raw = await B.image.new({rgba: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), width: 1, height: 2});
  img.raw = [await inv('image|size', {rid: raw}), await inv('image|rgba', {rid: raw})];
  // A larger picture both ways, from each form in which a page may hold
  // bytes: views that start inside their buffer, and a buffer of its own.
  const side = 512, n = side * side * 4;
  const all = new Uint8Array(n + 8);
  for (let i = 0; i < all.length; i++) all[i] = (i * 7 + (i >> 9)) & 255;
  const forms = [
    ['subarray', all.subarray(3, 3 + n), all.subarray(3, 3 + n)],
    ['buffer', all.slice(5, 5 + n).buffer, all.subarray(5, 5 + n)],
    ['dataview', new DataView(all.buffer, 1, n), all.subarray(1, 1 + n)],
    ['uint16', new Uint16Array(all.buffer, 4, n / 2), all.subarray(4, 4 + n)],
  ];
  img.forms = {};
  for (const [name, rgba, want] of forms) {
    const rid = await B.image.new({rgba: rgba, width: side, height: side});
    const back = await inv('image|rgba', {rid: rid});
    img.forms[name] = back.err || (Array.isArray(back.ok) && back.ok.length === n &&
                                   back.ok.every((v, i) => v === want[i]));
    await inv('resources|close', {rid: rid});
  }
  img.png_buffer = await inv('image|size',
      {rid: await B.image.fromBytes({bytes: new Uint8Array(bytes(DATA.png)).buffer})});
  img.empty = await settle(B.image.fromBytes({bytes: new ArrayBuffer(0)}));
  // Bytes whose buffer was handed to another context: a rejection, as for
  // any other bad argument, never a throw at the call.
  const detach = (buffer) => { new MessageChannel().port1.postMessage(buffer, [buffer]); return buffer; };
  const detachedView = () => { const v = new Uint8Array(4); detach(v.buffer); return v; };
  const detachedCalls = [
    () => B.image.new({rgba: detach(new ArrayBuffer(4)), width: 1, height: 1}),
    () => B.image.new({rgba: detachedView(), width: 1, height: 1}),
    () => B.image.fromBytes({bytes: detachedView()}),
    () => B.menu.new({kind: 'Icon', text: 'x', icon: {rgba: detachedView(), width: 1, height: 1}}),
  ];
  img.detached = [];
  for (const call of detachedCalls) {
    let promise;
    try {
      promise = call();
    } catch (e) {
      img.detached.push({threw: String(e)});
      continue;
    }
    img.detached.push(await settle(promise));
  }
  // Calls are answered in the order they were made, though the bytes of
  // one are read while the next ones wait.
  img.order = [];
  const note = (what) => (v) => { img.order.push(what); return v; };
  const [bigRid, smallRid] = await Promise.all([
    B.image.new({rgba: new Uint8Array(2048 * 2048 * 4), width: 2048, height: 2048}).then(note('big')),
    B.image.new({rgba: new Uint8Array(4), width: 1, height: 1}).then(note('small')),
    inv('image|size', {rid: jpeg}).then(note('plain')),
  ]);
  await inv('resources|close', {rid: bigRid});
  await inv('resources|close', {rid: smallRid});
  img.close = await inv('resources|close', {rid: jpeg});
  img.closed = await inv('image|size', {rid: jpeg});
  img.close_again = await inv('resources|close', {rid: jpeg});
  img.errors = [];
  for (const [op, args] of DATA.errors) {
    if (args.bytes === 'BOMB') args.bytes = bytes(DATA.bomb);
    if (args.bytes === 'JPEG_BOMB') args.bytes = bytes(DATA.jpegBomb);
    if (args.bytes === 'TRUNCATED') args.bytes = bytes(DATA.png).slice(0, 40);
    img.errors.push(await inv(op, args));
  }
  report('images', img);

  // Menus.
  const m = {};
  const make = (args) => B.menu.new(args);
  const hello = await make({kind: 'MenuItem', id: 'hello', text: 'Bonjour', accelerator: 'CmdOrCtrl+Shift+B'});
  const check = await make({kind: 'Check', id: 'check', text: 'Coché', checked: true});
  const icon = await make({kind: 'Icon', id: 'icon', text: 'Image', icon: {rgba: DATA.pixels, width: 2, height: 1}});
  const sep = await make({kind: 'Predefined', item: 'Separator'});
  const sub = await make({kind: 'Submenu', id: 'sub', text: 'Plus', items: [check.rid]});
  const main = await make({kind: 'Menu', id: 'main', items: [hello.rid, sep.rid, sub.rid]});
  const ids = async (rid) => ((await inv('menu|items', {rid})).ok || []).map(i => i.id);
  m.made = [hello.id, check.id, main.id];
  m.start = await ids(main.rid);
  m.insert = await inv('menu|insert', {rid: main.rid, items: [icon.rid], position: 1});
  m.insert_far = await inv('menu|insert', {rid: main.rid, items: [icon.rid], position: 9});
  m.after_insert = await ids(main.rid);
  m.get = await inv('menu|get', {rid: main.rid, id: 'sub'});
  m.get_none = await inv('menu|get', {rid: main.rid, id: 'nope'});
  m.remove = await inv('menu|remove', {rid: main.rid, item: sep.rid});
  m.remove_again = await inv('menu|remove', {rid: main.rid, item: sep.rid});
  m.remove_at_far = await inv('menu|remove_at', {rid: main.rid, position: 7});
  const removed = await inv('menu|remove_at', {rid: main.rid, position: 0});
  m.remove_at = removed;
  m.prepend = await inv('menu|prepend', {rid: main.rid, items: [removed.ok.rid]});
  m.final = await ids(main.rid);
  m.text = [await inv('menu|text', {rid: hello.rid}),
            await inv('menu|set_text', {rid: hello.rid, text: 'Salut'}),
            await inv('menu|text', {rid: hello.rid})];
  m.enabled = [await inv('menu|set_enabled', {rid: sub.rid, enabled: false}),
               await inv('menu|is_enabled', {rid: sub.rid})];
  m.checked = [await inv('menu|is_checked', {rid: check.rid}),
               await inv('menu|set_checked', {rid: check.rid, checked: false}),
               await inv('menu|is_checked', {rid: check.rid})];
  m.accelerators = [await inv('menu|set_accelerator', {rid: hello.rid, accelerator: 'Alt+F4'}),
                    await inv('menu|set_accelerator', {rid: hello.rid, accelerator: null}),
                    await inv('menu|set_accelerator', {rid: hello.rid, accelerator: 'Ctrl++'})];
  m.set_icon = await inv('menu|set_icon', {rid: icon.rid, icon: red});
  m.wrong_kind = [await inv('menu|is_checked', {rid: hello.rid}),
                  await inv('menu|append', {rid: hello.rid, items: [check.rid]}),
                  await inv('menu|set_icon', {rid: icon.rid, icon: main.rid})];
  m.cycle = [await inv('menu|append', {rid: sub.rid, items: [sub.rid]}),
             await inv('menu|append', {rid: sub.rid, items: [main.rid]})];
  const outer = await make({kind: 'Submenu', text: 'Outer', items: [sub.rid]});
  m.deep_cycle = await inv('menu|append', {rid: sub.rid, items: [outer.rid]});
  m.no_such_menu = [];
  for (const op of ['set_as_app_menu', 'set_as_window_menu', 'set_as_help_menu_for_nsapp',
                    'set_as_windows_menu_for_nsapp'])
    m.no_such_menu.push(await inv('menu|' + op, {rid: main.rid}));
  const def = await B.menu.createDefault();
  m.default = [];
  for (const s of (await inv('menu|items', {rid: def.rid})).ok)
    m.default.push([await inv('menu|text', {rid: s.rid}).then(r => r.ok),
                    (await inv('menu|items', {rid: s.rid})).ok.map(i => i.kind)]);
  report('menus', m);

  // Notification-area icons.
  const t = {};
  const borvak = await B.tray.getById({id: 'borvak_tray'});
  t.borvak = typeof borvak;
  t.none = await inv('tray|get_by_id', {id: 'nope'});
  t.tooltip = await inv('tray|set_tooltip', {rid: borvak, tooltip: 'Nouvelle bulle'});
  const deskMenu = await make({kind: 'Menu', items: [(await make({kind: 'MenuItem', id: 'desk_choice', text: 'Du bureau'})).rid]});
  t.set_menu = await inv('tray|set_menu', {rid: borvak, menu: deskMenu.rid});
  const trayMenu = await make({kind: 'Menu', items: [
      (await make({kind: 'MenuItem', id: 'tray_choice', text: 'Choisir'})).rid,
      (await make({kind: 'Check', id: 'tray_check', text: 'Case'})).rid]});
  // Its pixels as the page holds them, a typed array: they cross as bytes.
  const pageTray = await settle(B.tray.new({id: 'page_tray', tooltip: 'Page', title: 'Titre',
      icon: {rgba: new Uint8Array(DATA.pixels), width: 2, height: 1}, menu: trayMenu.rid}));
  t.page_tray = pageTray.ok && pageTray.ok.id;
  t.duplicate = await inv('tray|new', {id: 'page_tray'});
  t.template = await inv('tray|set_icon_as_template', {rid: pageTray.ok.rid, asTemplate: true});
  t.temp_dir = await inv('tray|set_temp_dir_path', {rid: pageTray.ok.rid, path: '/tmp'});
  t.left_click = await inv('tray|set_show_menu_on_left_click', {rid: pageTray.ok.rid, onLeft: false});
  const gone = await B.tray.new({id: 'gone_tray'});
  t.remove = await inv('tray|remove_by_id', {id: 'gone_tray'});
  t.removed = await inv('tray|set_tooltip', {rid: gone.rid, tooltip: 'x'});
  const closed = await B.tray.new({id: 'closed_tray'});
  t.close = await settle(B.resources.close(closed.rid));
  t.closed = await inv('tray|get_by_id', {id: 'closed_tray'});
  const hidden = await B.tray.new({id: 'hidden_tray'});
  t.hide = await inv('tray|set_visible', {rid: hidden.rid, visible: false});
  t.not_tray = await inv('tray|set_title', {rid: main.rid, title: 'x'});
  report('trays', t);

  // A popup in this window, 100 x 80 pixels into the page.
  report('popup', await inv('menu|popup', {rid: main.rid, at: {x: 100, y: 80}}));
  await when('second-popup');
  report('popup-again', await inv('menu|popup', {rid: main.rid, at: {x: 10, y: 10}}));
  await when('unload');
  location.href = '/app?second';
})();
"""

# The widget window's page: a predefined item acts on its own window.
WIDGET_SCRIPT = r"""
(async () => {
  const B = window.__WEBSHELL__;
  await when('widget-popup');
  const hide = await B.menu.new({kind: 'Predefined', item: 'Hide', text: 'Masquer'});
  const menu = await B.menu.new({kind: 'Menu', items: [hide.rid]});
  report('widget-popped', await B.menu.popup({rid: menu.rid, at: {x: 0, y: 0}})
      .then(v => ({ok: v}), e => ({err: String(e)})));
})();
"""


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def activate(service, x, y):
    bus().call_sync(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                    GLib.Variant("(ii)", (x, y)), None, Gio.DBusCallFlags.NONE, sni.CALL_TIMEOUT_MS,
                    None)


def popup_menus(pid):
    """The program's mapped popup-menu windows: [(x, y, width, height)]."""
    found = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", x11.run("xwininfo", "-root", "-children"), re.M):
        props = x11.run("xprop", "-id", wid, "_NET_WM_PID", "_NET_WM_WINDOW_TYPE")
        if "POPUP_MENU" not in props or not re.search(r"_NET_WM_PID\(CARDINAL\) = %d\b" % pid, props):
            continue
        if "IsViewable" in x11.run("xwininfo", "-id", wid):
            found.append(x11.geometry(wid))
    return found


class Resources(ProgramTest):
    def setUp(self):
        super().setUp()
        self.watcher = self.with_watcher()

    def item_with_id(self, tray_id, timeout=None):
        def find():
            for sender, service in list(self.watcher.items):
                try:
                    if sni.item_properties(service)["Id"] == tray_id:
                        return service
                except GLib.Error:
                    pass
            return None
        return x11.wait_until(find, timeout, "the item %r on the watcher" % tray_id)

    def result(self, name, count=1):
        value = self.service.wait_result(name, count=count)
        self.assertIsNotNone(value, "no result %r" % name)
        return json.loads(value)

    def test_menus_trays_images_and_unload(self):
        home = Path(self.home)
        (home / "red.png").write_bytes(PNG)
        jpeg = subprocess.run(["convert", "-size", "3x2", "xc:red", "jpg:-"], check=True,
                              capture_output=True).stdout
        data = {"png": base64.b64encode(PNG).decode(), "jpeg": base64.b64encode(jpeg).decode(),
                "bomb": base64.b64encode(BOMB).decode(),
                "jpegBomb": base64.b64encode(jpeg_claiming(jpeg, 60000, 50000)).decode(),
                "pngPath": str(home / "red.png"),
                "pixels": list(PIXELS), "errors": ERROR_CASES}
        self.service.configure(desk_script=DESK_SCRIPT.replace("__DATA__", json.dumps(data)),
                               widget_script=WIDGET_SCRIPT)
        program = self.start()
        _, borvak = self.watcher.wait_item()
        desk = program.window("Veltora")

        img = self.result("images")
        self.assertEqual(img["png"], [{"ok": {"width": 2, "height": 1}}, {"ok": list(PIXELS)}])
        self.assertEqual(img["jpeg"], {"ok": {"width": 3, "height": 2}})
        self.assertEqual(img["path"], {"ok": {"width": 2, "height": 1}})
        self.assertEqual(img["raw"], [{"ok": {"width": 1, "height": 2}},
                                      {"ok": [1, 2, 3, 4, 5, 6, 7, 8]}])
        self.assertEqual(img["forms"],
                         {"subarray": True, "buffer": True, "dataview": True, "uint16": True})
        self.assertEqual(img["png_buffer"], {"ok": {"width": 2, "height": 1}})
        self.assertEqual(img["empty"],
                         {"err": "unsupported image format: expected PNG or JPEG"})
        self.assertEqual(len(img["detached"]), 4)
        for outcome in img["detached"]:
            self.assertEqual(list(outcome), ["err"], outcome)
            self.assertTrue(outcome["err"], outcome)
        self.assertEqual(img["order"], ["big", "small", "plain"])
        self.assertEqual(img["close"], {"ok": None})
        self.assertTrue(img["closed"]["err"].endswith("is closed or unknown"), img["closed"])
        self.assertEqual(img["close_again"], img["closed"])
        for (op, _), want, got in zip(ERROR_CASES, EXPECTED_ERRORS, img["errors"]):
            self.assertIn("err", got, op)
            self.assertTrue(got["err"].startswith(want), (op, got, want))

        m = self.result("menus")
        ok = {"ok": None}
        self.assertEqual(m["made"], ["hello", "check", "main"])
        self.assertEqual(m["start"][::2], ["hello", "sub"])
        self.assertRegex(m["start"][1], r"^\d+$")  # a separator's id is its resource id
        self.assertEqual(m["insert"], ok)
        self.assertEqual(m["insert_far"],
                         {"err": "position 9 is past the end of the menu (4 items)"})
        self.assertEqual(m["after_insert"][:2], ["hello", "icon"])
        self.assertEqual(m["get"]["ok"]["kind"], "Submenu")
        self.assertEqual(m["get_none"], ok)
        self.assertEqual(m["remove"], ok)
        self.assertTrue(m["remove_again"]["err"].endswith("is not in this menu"))
        self.assertEqual(m["remove_at_far"], ok)
        self.assertEqual((m["remove_at"]["ok"]["id"], m["remove_at"]["ok"]["kind"]),
                         ("hello", "MenuItem"))
        self.assertEqual(m["final"], ["hello", "icon", "sub"])
        self.assertEqual(m["text"], [{"ok": "Bonjour"}, ok, {"ok": "Salut"}])
        self.assertEqual(m["enabled"], [ok, {"ok": False}])
        self.assertEqual(m["checked"], [{"ok": True}, ok, {"ok": False}])
        self.assertEqual(m["accelerators"], [ok, ok, ok])
        self.assertEqual(m["set_icon"], ok)
        self.assertRegex(m["wrong_kind"][0]["err"], r"^resource id \d+ is a MenuItem, not a Check$")
        self.assertRegex(m["wrong_kind"][1]["err"],
                         r"^resource id \d+ is a MenuItem, not a Menu or Submenu$")
        self.assertRegex(m["wrong_kind"][2]["err"], r"^resource id \d+ is a Menu, not an Image$")
        self.assertRegex(m["cycle"][0]["err"], r"^resource id \d+ contains this menu$")
        self.assertRegex(m["cycle"][1]["err"], r"^resource id \d+ is a Menu, not a menu item$")
        self.assertRegex(m["deep_cycle"]["err"], r"^resource id \d+ contains this menu$")
        self.assertEqual(m["no_such_menu"], [
            {"err": "this desktop has no application menu"},
            {"err": "this desktop has no window menu"},
            {"err": "this desktop has no Help menu of an application menu bar"},
            {"err": "this desktop has no Window menu of an application menu bar"}])
        self.assertEqual([name for name, _ in m["default"]], ["File", "Edit", "Window", "Help"])
        self.assertEqual(set(k for _, kinds in m["default"] for k in kinds), {"Predefined"})

        t = self.result("trays")
        self.assertEqual(t["borvak"], "number")
        self.assertEqual(t["none"], ok)
        self.assertEqual(t["page_tray"], "page_tray")
        self.assertEqual(t["duplicate"],
                         {"err": "a notification-area icon with the id `page_tray` already exists"})
        self.assertEqual((t["template"], t["temp_dir"], t["left_click"], t["remove"], t["close"],
                          t["closed"]), (ok,) * 6)
        self.assertEqual(t["removed"],
                         {"err": "the notification-area icon `gone_tray` has been removed"})
        self.assertRegex(t["not_tray"]["err"], r"^resource id \d+ is a Menu, not a TrayIcon$")

        # The program's icon: the page's tip and menu.
        props = sni.item_properties(borvak)
        self.assertEqual(props["ToolTip"], ("", [], "Nouvelle bulle", ""))
        self.assertEqual([p["label"] for _, p in sni.menu_entries(borvak, props["Menu"])],
                         ["Du bureau"])
        # The page's icon, its menu, a menu choice and a click.
        page = self.item_with_id("page_tray")
        props = sni.item_properties(page)
        self.assertEqual((props["Title"], props["ToolTip"][2], props["Status"], props["ItemIsMenu"]),
                         ("Titre", "Page", "Active", False))
        (w, h, argb), = props["IconPixmap"]
        self.assertEqual((w, h, bytes(argb)), (2, 1, bytes([255, 255, 0, 0, 128, 0, 0, 255])))
        entries = sni.menu_entries(page, props["Menu"])
        self.assertEqual([p["label"] for _, p in entries], ["Choisir", "Case"])
        self.assertEqual((entries[1][1]["toggle-type"], entries[1][1]["toggle-state"]),
                         ("checkmark", 0))
        sni.menu_click(page, props["Menu"], entries[0][0])
        self.assertEqual(self.result("menu-event"), {"id": "tray_choice"})
        activate(page, 10, 20)
        self.assertEqual(self.result("tray-event"),
                         {"id": "page_tray", "type": "Click", "button": "Left",
                          "position": {"x": 10, "y": 20}})
        self.assertEqual(sni.item_properties(self.item_with_id("hidden_tray"))["Status"],
                         "Passive")
        for removed in ("gone_tray", "closed_tray"):
            x11.wait_until(lambda: all(sni.item_properties(s)["Id"] != removed
                                       for _, s in self.watcher.items if sni.name_has_owner(s)),
                           what="%s to leave the bus" % removed)

        # The popup, where the page put it; the second entry chosen with keys.
        self.assertEqual(self.result("popup"), ok)
        (px, py, _, _), = x11.wait_until(lambda: popup_menus(program.pid), what="the popup menu")
        dx, dy, _, _ = x11.geometry(desk)
        self.assertEqual((px - dx, py - dy), (100, 80))
        x11.run("xdotool", "key", "Down", "Down", "Return")
        self.assertEqual(self.result("menu-event", count=2), {"id": "icon"})
        x11.wait_until(lambda: not popup_menus(program.pid), what="the popup to close")

        # "Hide" from a popup in the widget window hides that window.
        widget = program.window("Orrabot")
        self.service.state.report("widget-popup", "go")
        self.assertEqual(self.result("widget-popped"), ok)
        x11.wait_until(lambda: popup_menus(program.pid), what="the widget's popup")
        x11.run("xdotool", "key", "Down", "Return")
        x11.wait_until(lambda: "IsUnMapped" in x11.run("xwininfo", "-id", widget),
                       what="the widget window to be hidden")

        # A popup left open, then the page unloads.
        self.service.state.report("second-popup", "go")
        self.assertEqual(self.result("popup-again"), ok)
        x11.wait_until(lambda: popup_menus(program.pid), what="the second popup")
        self.service.state.report("unload", "go")
        second = self.result("second")
        self.assertTrue(second["old_image"]["err"].endswith("is closed or unknown"))
        self.assertEqual(second["page_tray"], ok)
        self.assertEqual(second["borvak"], "number")
        x11.wait_until(lambda: not popup_menus(program.pid), what="the open popup to go")
        x11.wait_until(lambda: not sni.name_has_owner(page), what="the page's icon to leave")
        props = sni.item_properties(borvak)
        self.assertEqual([p["label"] for _, p in sni.menu_entries(borvak, props["Menu"])],
                         ["Ouvrir l'assistant", "Afficher / masquer le blob", "Quitter"])
        self.close_desk(program)


# Pixel answers asked for just before the page reloads. Nothing orders them
# against the reload: each reaches the page before it goes, or finds it gone
# and is dropped; either way no memory file stays behind.
RELOAD_SCRIPT = r"""
(async () => {
  const B = window.__WEBSHELL__;
  if (sessionStorage.getItem('reloaded')) {
    report('reloaded', '1');
    return;
  }
  sessionStorage.setItem('reloaded', '1');
  const rid = await B.image.new({rgba: new Uint8Array(2048 * 2048 * 4), width: 2048, height: 2048});
  for (let i = 0; i < 3; i++) B.image.rgba({rid: rid}).catch(() => {});
  location.reload();
})();
"""


def memory_files(pid):
    """How many of the bridge's memory files |pid| holds open."""
    count = 0
    for fd in Path("/proc/%d/fd" % pid).iterdir():
        try:
            count += "webshell-bytes" in str(fd.readlink())
        except OSError:
            pass
    return count


def process_tree(pid):
    found = [pid]
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and int((entry / "stat").read_text()
                                            .rsplit(")", 1)[1].split()[1]) == pid:
                found.extend(process_tree(int(entry.name)))
        except OSError:
            pass
    return found


class Reload(ProgramTest):
    def test_answers_for_a_reloaded_page_go_at_once(self):
        self.service.configure(desk_script=RELOAD_SCRIPT)
        program = self.start()
        self.assertEqual(self.service.wait_result("reloaded"), "1")
        # The new page makes nothing, so nothing is collected meanwhile.
        x11.wait_until(lambda: sum(memory_files(p) for p in process_tree(program.pid)) == 0,
                       what="the answers' memory files to be closed")
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
