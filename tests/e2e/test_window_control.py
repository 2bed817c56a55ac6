"""The window-control commands through the real program: another
application's window listed, in front, focused and placed; the program's
own windows passed over."""

import json
import shutil
import subprocess
import unittest
from pathlib import Path

import x11
from harness import BUILD, ProgramTest

DESK_SCRIPT = """
(async () => {
  const call = (c, a) => window.__WEBSHELL__.core.invoke(c, a || {})
      .then(v => ({ok: v}), e => ({err: String(e)}));
  await when('go');
  const out = {};
  out.list = await call('os_list_windows');
  out.front = await call('os_front_window');
  out.front_text = JSON.stringify(out.front.ok);
  out.focus = await call('os_focus_window', {app: 'notepad', title: null});
  out.place = await call('os_place_window', {app: 'notepad', preset: 'left'});
  out.bad_preset = await call('os_place_window', {app: 'nothing-here', preset: 'Top'});
  out.no_app = await call('os_focus_window', {app: '  '});
  out.missing = await call('os_focus_window', {app: 'nothing-here'});
  report('osctl', out);
})();
"""


class WindowControl(ProgramTest):
    def test_list_front_focus_and_place(self):
        # Another application: the test window client under the name "notepad".
        app = Path(self.home) / "notepad"
        shutil.copy(BUILD / "tests" / "e2e" / "osctl" / "osctl_x11_window_helper", app)
        other = subprocess.Popen([str(app)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(other.kill)
        other.stdin.write('{"title": "Notes \u00e9"}\n')
        other.stdin.flush()
        other.stdout.readline()
        x11.wait_until(lambda: x11.windows_of(other.pid), what="the other application's window")
        self.service.configure(desk_script=DESK_SCRIPT)
        program = self.start()
        program.window("Veltora")
        program.window("Orrabot")
        self.service.state.report("go", "1")
        out = json.loads(self.service.wait_result("osctl"))

        apps = [entry["app"] for entry in out["list"]["ok"]]
        self.assertIn("notepad", apps)
        self.assertNotIn("veltora", apps)
        self.assertEqual(list(out["list"]["ok"][apps.index("notepad")]), ["app", "title"])
        # The desk window is active, but it is the program's own: passed over.
        self.assertEqual(out["front"]["ok"]["app"], "notepad")
        self.assertTrue(out["front_text"].startswith('{"app":"notepad","title":'), out["front_text"])
        self.assertIn('"url":"","restored":', out["front_text"])
        self.assertEqual(out["focus"], {"ok": None})
        self.assertEqual(out["place"], {"ok": None})
        self.assertEqual(out["bad_preset"], {"err": "préréglage inconnu"})
        self.assertEqual(out["no_app"], {"err": "application non précisée"})
        self.assertEqual(out["missing"], {"err": "fenêtre introuvable"})

        wid = x11.windows_of(other.pid)[0]
        area = [int(v) for v in x11.run("xprop", "-root", "_NET_WORKAREA").split("=")[1].split(",")[:4]]
        x11.wait_until(lambda: abs(x11.geometry(wid)[0] - area[0]) <= 4,
                       what="the window at the left")
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
