"""The shell's own operations on the real windows, the chat push event,
and the link opener's click script with a recording default handler."""

import json
import os
import stat
import time
import unittest
from pathlib import Path

import x11
from harness import ProgramTest, PORT

DESK_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const settle = (p) => p.then(v => ({ok: v}), e => ({err: String(e)}));
  const w = (op, value) => settle(B.core.invoke('plugin:window|' + op,
      value === undefined ? {label: 'orrabot_widget'} : {label: 'orrabot_widget', value}));
  const out = {};
  out.name = await settle(B.app.getName());
  out.version = await settle(B.app.getVersion());
  out.identifier = await settle(B.app.getIdentifier());
  await when('widget-listening');
  out.set_resizable = await w('set_resizable', true);
  out.set_size = await w('set_size', {width: 200, height: 150});
  out.set_position = await w('set_position', {x: 300, y: 200});
  out.huge = await settle(B.core.invoke('plugin:window|set_position',
      {label: 'orrabot_widget', value: {x: 1e300, y: -1e300}}));
  out.back = await w('set_position', {x: 300, y: 200});
  // The window manager moves the window when it gets to it.
  out.outer_position = await until(() => w('outer_position'),
                                   p => p.ok && p.ok.x === 300 && p.ok.y === 200);
  out.inner_size = await until(() => w('inner_size'),
                               s => s.ok && s.ok.width === 200 && s.ok.height === 150);
  out.desk_title = await settle(B.window.getCurrentWindow().title());
  out.set_title = await settle(B.window.getCurrentWindow().setTitle('Autre'));
  out.file_url = await settle(B.opener.openUrl('file:///etc/passwd'));
  out.chat_push = await settle(B.core.invoke('chat_push', {kind: 'say', text: ' bonjour'}));
  report('ops', out);
  await when('hide');
  report('hidden', await w('hide'));
  await when('checked-hidden');
  out.is_visible_hidden = await w('is_visible');
  await w('show');
  out.is_visible_shown = await w('is_visible');
  report('visibility', out);
  // Links: the first opens with the system's handler, the second (Alt held)
  // is the web view's own business.
  const link = (href) => {
    const a = document.createElement('a');
    a.href = href; a.target = '_blank'; a.textContent = href;
    document.body.appendChild(a);
    return a;
  };
  const before = location.href;
  link('https://127.0.0.1:9/handed-over').dispatchEvent(
      new MouseEvent('click', {button: 0, bubbles: true, cancelable: true}));
  link('http://127.0.0.1:%(port)d/popup.html?alt').dispatchEvent(
      new MouseEvent('click', {button: 0, altKey: true, bubbles: true, cancelable: true}));
  link('ftp://127.0.0.1:9/never').dispatchEvent(
      new MouseEvent('click', {button: 0, bubbles: true, cancelable: true}));
  // SVG links: the address is the href attribute (or xlink:href) resolved
  // against the document, and the target an attribute too.
  const svgLink = (attrs) => {
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    const a = document.createElementNS('http://www.w3.org/2000/svg', 'a');
    for (const [ns, name, value] of attrs) a.setAttributeNS(ns, name, value);
    svg.appendChild(a);
    document.body.appendChild(svg);
    return a;
  };
  svgLink([[null, 'href', '/svg-link']]).dispatchEvent(
      new MouseEvent('click', {button: 0, ctrlKey: true, bubbles: true, cancelable: true}));
  svgLink([['http://www.w3.org/1999/xlink', 'xlink:href', 'https://127.0.0.1:9/xlink'],
           [null, 'target', '_blank']]).dispatchEvent(
      new MouseEvent('click', {button: 0, bubbles: true, cancelable: true}));
  // Asked once the links have been handled: this page must still be here.
  await when('links-handled');
  report('links', {same_page: location.href === before});
})();
"""

WIDGET_SCRIPT = """
(async () => {
  await window.__WEBSHELL__.event.listen('borvak-say', e => report('say', e.payload));
  report('widget-listening', '1');
})();
"""

# Every one of them goes to the recorder, so that a program let through
# would show as a recorded opening and nothing real is started.
HANDLED_TYPES = ("x-scheme-handler/http", "x-scheme-handler/https", "application/pdf",
                 "text/plain", "application/x-ms-dos-executable", "application/x-msi",
                 "application/x-java-archive")

RECORDER = """#!/bin/sh
echo "$1" >> "$(dirname "$0")/opened.txt"
"""


class DefaultHandler:
    def install_default_handler(self):
        home = Path(self.home)
        apps = home / ".local/share/applications"
        apps.mkdir(parents=True)
        recorder = home / "record.sh"
        recorder.write_text(RECORDER)
        recorder.chmod(recorder.stat().st_mode | stat.S_IEXEC)
        (apps / "test-opener.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test opener\nExec=%s %%u\n"
            "MimeType=%s;\n" % (recorder, ";".join(HANDLED_TYPES)))
        config = home / ".config"
        config.mkdir(parents=True, exist_ok=True)
        (config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join("%s=test-opener.desktop\n" % t for t in HANDLED_TYPES))
        return home / "opened.txt"


class ShellOps(DefaultHandler, ProgramTest):
    def test_operations_chat_push_and_links(self):
        opened = self.install_default_handler()
        self.service.configure(desk_script=DESK_SCRIPT % {"port": PORT},
                               widget_script=WIDGET_SCRIPT)
        program = self.start()
        widget = program.window("Orrabot")

        ops = json.loads(self.service.wait_result("ops"))
        self.assertEqual(ops["name"], {"ok": "Veltora"})
        self.assertEqual(ops["version"], {"ok": "1.0.19"})
        self.assertEqual(ops["identifier"], {"ok": "net.veltoraco.desktop"})
        for key in ("set_resizable", "set_size", "set_position", "huge", "back"):
            self.assertEqual(ops[key], {"ok": None}, key)
        # No frame on the widget: the place asked for is the client's.
        x11.wait_until(lambda: x11.geometry(widget) == (300, 200, 200, 150),
                       what="the widget at 300, 200 and 200 x 150")
        self.assertEqual(ops["outer_position"], {"ok": {"x": 300, "y": 200}})
        self.assertEqual(ops["inner_size"], {"ok": {"width": 200, "height": 150}})
        self.assertEqual(ops["desk_title"], {"ok": "Veltora"})
        self.assertEqual(ops["set_title"],
                         {"err": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(x11.title(program.window("Veltora")), "Veltora")
        self.assertEqual(ops["file_url"], {"err": "Not allowed to open url file:///etc/passwd"})
        self.assertEqual(ops["chat_push"], {"ok": None})
        self.assertEqual(self.service.wait_result("say"),
                         '{"extra":"","kind":"say","text":" bonjour","win":"orrabot_widget"}')

        self.service.state.report("hide", "go")
        self.service.wait_result("hidden")
        x11.wait_until(lambda: "IsUnMapped" in x11.run("xwininfo", "-id", widget),
                       what="the widget window to be unmapped")
        self.service.state.report("checked-hidden", "go")
        visibility = json.loads(self.service.wait_result("visibility"))
        self.assertEqual(visibility["is_visible_hidden"], {"ok": False})
        self.assertEqual(visibility["is_visible_shown"], {"ok": True})

        x11.wait_until(lambda: opened.exists() and len(opened.read_text().split()) == 3,
                       what="the default handler to be called three times")
        self.assertEqual(sorted(opened.read_text().split()),
                         sorted(["https://127.0.0.1:9/handed-over", "http://127.0.0.1:%d/svg-link" % PORT,
                                 "https://127.0.0.1:9/xlink"]))
        # With Alt held the web view opened the link itself.
        request = self.service.wait_request("/popup.html")
        self.assertIsNotNone(request)
        self.service.state.report("links-handled", "go")
        links = json.loads(self.service.wait_result("links"))
        self.assertTrue(links["same_page"])
        self.close_desk(program)


OPEN_SCRIPT = """
(async () => {
  const out = {};
  for (const url of [' https://127.0.0.1:9/x ', 'docs', 'report.pdf', 'notes.txt', 'missing.txt',
                     'tool', 'tool.exe', 'setup.msi', 'app.jar']) {
    out[url] = await window.__WEBSHELL__.core.invoke('open_external', {url})
        .then(v => ({ok: v}), e => ({err: String(e)}));
  }
  report('open', out);
})();
"""


class OpenExternal(DefaultHandler, ProgramTest):
    def test_addresses_folders_files_and_programs(self):
        import shutil
        import sni
        opened = self.install_default_handler()
        manager = sni.FileManager().start()
        self.addCleanup(manager.stop)
        home = Path(self.home)
        (home / "docs").mkdir()
        (home / "report.pdf").write_bytes(b"%PDF-1.4")
        (home / "notes.txt").write_text("plain")
        shutil.copy("/bin/true", home / "tool")
        # Programs by their type, without an execute bit.
        (home / "tool.exe").write_bytes(b"MZ\x90\x00\x03\x00\x00\x00\x04\x00")
        (home / "setup.msi").write_bytes(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")
        (home / "app.jar").write_bytes(b"PK\x03\x04\x14\x00\x00\x00")
        self.service.configure(desk_script=OPEN_SCRIPT)
        program = self.start()
        out = json.loads(self.service.wait_result("open"))
        self.assertEqual(out[" https://127.0.0.1:9/x "], {"ok": None})
        self.assertEqual(out["docs"], {"ok": None})
        self.assertEqual(out["report.pdf"], {"ok": None})
        self.assertEqual(out["notes.txt"], {"ok": None})
        self.assertEqual(out["missing.txt"], {"err": "No such file or directory (os error 2)"})
        for name in ("tool", "tool.exe", "setup.msi", "app.jar"):
            self.assertEqual(out[name], {"err": "type de fichier non autorisé"}, name)
        self.assertEqual(manager.wait_item(), ("ShowFolders", [(home / "docs").as_uri()]))
        x11.wait_until(lambda: opened.exists() and len(opened.read_text().split()) == 3,
                       what="the default handler to be called three times")
        self.assertEqual(sorted(opened.read_text().split()),
                         sorted(["https://127.0.0.1:9/x", str(home / "report.pdf"),
                                 str(home / "notes.txt")]))
        self.close_desk(program)


MEDIA_SCRIPT = """
(async () => {
  const ask = (c) => navigator.mediaDevices.getUserMedia(c)
      .then(s => 'granted ' + s.getAudioTracks().length, e => e.name);
  report('audio', await ask({audio: true}));
  report('video', await ask({video: true}));
  location.href = 'http://localhost:%(port)d/foreign_media.html';
})();
"""


class MediaCapture(ProgramTest):
    def test_microphone_for_admitted_pages_only(self):
        self.service.configure(desk_script=MEDIA_SCRIPT % {"port": PORT})
        program = self.start(variant="mock_capture")
        self.assertEqual(self.service.wait_result("audio"), "granted 1")
        self.assertEqual(self.service.wait_result("video"), "NotAllowedError")
        self.assertEqual(self.service.wait_result("foreign-audio"), "NotAllowedError")
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
