"""1,000 http_get calls held by a loopback server that accepts and never
answers: meanwhile save_theme, load_theme and resize_window answer, the
widget opens and closes, and the program's thread count stays under 40.
Then the server answers them all and every call gets its own body."""

import json
import unittest
from pathlib import Path

import x11
from harness import ProgramTest
from hold_server import HoldServer

CALLS = 1000

DESK_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const when = async (name) => { for (;;) { const r = await fetch('/__wait/' + name); if (r.ok) return; } };
  const time = async (f) => { const t = performance.now(); await f(); return performance.now() - t; };
  const probe = async () => ({
    save_theme: await time(() => B.core.invoke('save_theme', {themeJson: '{"theme":"dark"}'})),
    load_theme: await time(() => B.core.invoke('load_theme', {})),
    resize_window: await time(() => B.core.invoke('resize_window',
                                                  {label: 'borvak', width: 1440, height: 900})),
  });
  const mean = async () => {
    const runs = [];
    for (let i = 0; i < 5; i++) runs.push(await probe());
    const out = {};
    for (const k of Object.keys(runs[0])) out[k] = runs.reduce((s, r) => s + r[k], 0) / runs.length;
    return out;
  };
  report('idle', await mean());
  let answered = 0;
  const held = [];
  for (let i = 0; i < %(calls)d; i++) {
    held.push(B.core.invoke('http_get', {url: '%(hold)s/held/' + i, headers: {}})
      .then(v => v, e => 'rejected: ' + e).then(v => { answered++; return v; }));
  }
  await when('all-held');
  report('during', {pending: %(calls)d - answered, times: await mean()});
  const bodies = await Promise.all(held);
  report('held', bodies.filter((b, i) => b !== 'body of ' + i).slice(0, 5).concat([bodies.length]));
})();
"""

WIDGET_SCRIPT = """
(async () => {
  const when = async (name) => { for (;;) { const r = await fetch('/__wait/' + name); if (r.ok) return; } };
  while (!document.getElementById('orrabot-helm')) await new Promise(r => setTimeout(r, 50));
  await when('open');
  OrrabotWidget.open();
  await when('close');
  OrrabotWidget.close();
})();
"""


def threads(pid):
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("Threads:"):
            return int(line.split()[1])
    return 0


class RelayHeld(ProgramTest):
    def test_held_calls_leave_every_other_command_free(self):
        server = HoldServer()
        self.addCleanup(server.stop)
        self.service.configure(desk_script=DESK_SCRIPT % {"hold": server.url(), "calls": CALLS},
                               # The real widget, its gateway a closed port.
                               shell_widget={"gateway": "http://127.0.0.1:9", "key": ""},
                               widget_script=WIDGET_SCRIPT)
        program = self.start()
        widget = program.window("Orrabot")
        idle = json.loads(self.service.wait_result("idle", timeout=60))

        x11.wait_until(lambda: server.count >= CALLS or None, 120,
                       "%d calls held at the server" % CALLS)
        most = threads(program.pid)
        self.service.state.report("all-held", "1")
        during = json.loads(self.service.wait_result("during", timeout=60))
        self.assertEqual(during["pending"], CALLS)
        for name, ms in during["times"].items():
            print("%s: idle %.2f ms, with %d relay calls held %.2f ms"
                  % (name, idle[name], CALLS, ms))

        self.service.state.report("open", "1")
        x11.wait_until(lambda: x11.geometry(widget)[2:] == (520, 560) or None, 30,
                       "the open widget at 520 x 560")
        most = max(most, threads(program.pid))
        self.service.state.report("close", "1")
        x11.wait_until(lambda: x11.geometry(widget)[2:] == (68, 68) or None, 30,
                       "the closed widget at 68 x 68")
        most = max(most, threads(program.pid))
        print("threads of the program with %d calls held: %d" % (CALLS, most))
        self.assertLess(most, 40)

        server.answer_all()
        held = json.loads(self.service.wait_result("held", timeout=120))
        # The first mismatched bodies (none), then the number of answers.
        self.assertEqual(held, [CALLS])
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
