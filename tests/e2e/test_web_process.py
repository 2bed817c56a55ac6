"""Each window has a web process of its own, and a window whose web process
ends under it (here by SIGKILL, as the out-of-memory killer would end it)
loads its page again, after a back-off when it happens again and again: the
desk its last address, the widget its page with the chat closed, a window a
page opened its last address. What the old page held goes; a call still
running for it finishes without harm. A busy or crashed desk page leaves the
widget alone, and the pages' own requests and the relay survive the end of
the network process."""

import json
import os
import signal
import time
import unittest
from pathlib import Path

import sni
import x11
from harness import ProgramTest
from hold_server import HoldServer

# The desk page, at each load: answers a command and reports. On its first
# load only (no route yet) it also makes a notification-area icon, starts a
# relay call the hold server keeps, opens a window of its own and moves to a
# route within its document.
DESK_SCRIPT = """
(async () => {
  const B = window.__WEBSHELL__;
  const first = !location.search;
  if (first) {
    await B.core.invoke('plugin:tray|new', {id: 'page_tray', tooltip: 'Page'});
    B.core.invoke('http_get', {url: '%(hold)s/held/0', headers: {}});
    window.open('/popup.html', 'pop', 'width=420,height=320');
    history.pushState({}, '', '/app?route=kept');
  }
  const theme = await B.core.invoke('load_theme', {});
  report('desk', {href: location.href, theme: theme});
})();
"""

# The real widget's page: once the widget is up, a command's answer.
WIDGET_SCRIPT = """
(async () => {
  await until(() => document.getElementById('orrabot-helm'), Boolean);
  report('widget', await __WEBSHELL__.core.invoke('load_theme', {}));
})();
"""

# The next two run in one program: each page knows which of its lives it is
# in (the count of its loads so far), and takes the test's go-aheads in
# order, one wait at a time (the pages share six connections to the
# service): each answers a ping, and the last fetch through the web view and
# through the relay. A page that loads again goes through those already
# given at once.
COMMON = """
async function serve(who, first, last) {
  const B = window.__WEBSHELL__;
  const all = await (await fetch('/__results')).json();
  const n = (all[who + '-up'] || []).length + 1;
  await B.core.invoke('load_theme', {});
  report(who + '-up', n);
  const ping = async (k) => {
    await B.core.invoke('load_theme', {});
    report(who + '-ping' + k, n);
  };
  const net = async () => {
    const page = await (await fetch('/popup.html')).text();
    const relay = await B.core.invoke('http_get', {url: location.origin + '/popup.html', headers: {}});
    report(who + '-net', {page: page.includes('Popup'), relay: relay.includes('Popup')});
  };
  const steps = [first, ['go-ping1', () => ping(1)], ['go-ping2', () => ping(2)], ['go-net', net]];
  if (last) steps.push(last);
  for (const [name, step] of steps) {
    await when(name);
    await step(n);
  }
}
"""

# The desk keeps its thread busy for 8 s on its first life; at the end it
# goes to a page of another origin.
BUSY_DESK = COMMON + """
serve('desk', ['go-busy', (n) => {
  if (n !== 1) return;
  const start = Date.now();
  while (Date.now() - start < 8000) {}
  report('busy', {start: start, end: Date.now()});
}], ['go-leave', () => { location.href = 'http://localhost:%(port)d/foreign.html'; }]);
"""

# The widget page calls a command every 300 ms and keeps the times of the
# answers.
PACED_WIDGET = COMMON + """
const answers = [];
serve('widget', ['go-tally', (n) => { if (n === 1) report('tally', answers); }]);
(async () => {
  for (;;) {
    await window.__WEBSHELL__.core.invoke('load_theme', {});
    answers.push(Date.now());
    await new Promise(r => setTimeout(r, 300));
  }
})();
"""

# The desk page reports where it is and the history's length each time it
# is shown (a load or a restore from the back/forward cache), then takes
# the step the test names for that showing.
HISTORY_DESK = """
const steps = {
  route: () => { location.href = '/app?route=b'; },
  move: () => {
    history.pushState({}, '', '/app?route=c');
    location.hash = 'h';
    history.replaceState({}, '', '/app?route=c#r');
    report('moved', {where: location.pathname + location.search + location.hash,
                     length: history.length});
  },
  back: () => history.back(),
  forward: () => history.forward(),
};
addEventListener('pageshow', async () => {
  await window.__WEBSHELL__.core.invoke('load_theme', {});
  await report('at', {where: location.pathname + location.search + location.hash,
                      length: history.length});
  const n = (await (await fetch('/__results')).json()).at.length;
  await when('step' + n);
  const step = (await (await fetch('/__results')).json())['step' + n][0];
  if (steps[step]) steps[step]();
});
"""


def children(pid, name):
    """The pids of |pid|'s child processes running the program |name|."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            argv0 = (entry / "cmdline").read_bytes().split(b"\0")[0].decode()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        if ppid == pid and os.path.basename(argv0) == name:
            found.append(int(entry.name))
    return sorted(found)


def web_processes(pid):
    return children(pid, "WebKitWebProcess")


def cpu_seconds(pid):
    """User and system time the process has used."""
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class WebProcesses(ProgramTest):
    def requests(self, path):
        with self.service.state.lock:
            return [r for r in self.service.state.requests if r["path"] == path]

    def result(self, name, count=1):
        value = self.service.wait_result(name, count=count)
        self.assertIsNotNone(value, "no result %r number %d" % (name, count))
        return json.loads(value)

    def on_bus(self, watcher, tray_id):
        def present():
            ids = []
            for _, service in list(watcher.items):
                if sni.name_has_owner(service):
                    ids.append(sni.item_properties(service)["Id"])
            return ids
        return tray_id in present()

    def test_killed_pages_come_back_with_back_off(self):
        watcher = self.with_watcher()
        server = HoldServer()
        self.addCleanup(server.stop)
        self.service.configure(desk_script=DESK_SCRIPT % {"hold": server.url()},
                               # The real widget, its gateway a closed port.
                               shell_widget={"gateway": "http://127.0.0.1:9", "key": ""},
                               widget_script=WIDGET_SCRIPT)
        program = self.start()
        widget = program.window("Orrabot")
        self.assertEqual(self.result("desk")["href"], self.service.origin + "/app?route=kept")
        self.result("widget")
        x11.wait_until(lambda: self.requests("/popup.html"), what="the desk's own window")
        x11.wait_until(lambda: server.count >= 1 or None, what="the relay call held")
        x11.wait_until(lambda: self.on_bus(watcher, "page_tray"), what="the page's icon")
        # The desk and the window it opened share one process, the widget
        # has its own.
        self.assertEqual(len(web_processes(program.pid)), 2)

        # The chat open: 520 x 560 above the closed widget's bottom-left
        # corner.
        x0, y0, _, _ = x11.wait_until(
            lambda: (lambda g: g if g[2:] == (68, 68) else None)(x11.geometry(widget)),
            what="the closed widget")
        _, own = watcher.items[0]
        menu = sni.item_properties(own)["Menu"]
        ids = {p["label"]: i for i, p in sni.menu_entries(own, menu)}
        sni.menu_click(own, menu, ids["Ouvrir l'assistant"])
        x11.wait_until(lambda: x11.geometry(widget) == (x0, y0 + 68 - 560, 520, 560),
                       what="the open widget")

        # The first kill: everything loads again at once, the desk on its
        # route, the window it opened on its page, the widget closed where
        # it was.
        kill_all(web_processes(program.pid))
        desk = self.result("desk", count=2)
        self.assertEqual(desk["href"], self.service.origin + "/app?route=kept")
        self.assertEqual(self.requests("/app")[-1]["query"], {"route": ["kept"]})
        self.result("widget", count=2)
        x11.wait_until(lambda: len(self.requests("/popup.html")) == 2, what="the window's page")
        x11.wait_until(lambda: x11.geometry(widget) == (x0, y0, 68, 68),
                       what="the widget closed at its corner")
        # What the old page made has gone, the program's own icon stays.
        x11.wait_until(lambda: not self.on_bus(watcher, "page_tray"), what="the page's icon gone")
        self.assertEqual(sni.item_properties(own)["Id"], "borvak_tray")
        # The held call finishes now for a page that has gone: its answer
        # is dropped, and all goes on.
        server.answer_all()
        x11.wait_until(lambda: server.answered >= 1 or None, what="the held call answered")

        # Four more kills, each once the new pages have loaded: the waits
        # grow (1, 2, 4, 8 s); one load of each page per kill, no more.
        for kill in range(2, 6):
            pids = web_processes(program.pid)
            cpu, started = cpu_seconds(program.pid), time.monotonic()
            kill_all(pids)
            self.result("desk", count=kill + 1)
            self.result("widget", count=kill + 1)
            x11.wait_until(lambda: len(self.requests("/popup.html")) == kill + 1,
                           what="the window's page")
            if kill == 5:
                # It waited 8 s without work of its own.
                spent = cpu_seconds(program.pid) - cpu
                waited = time.monotonic() - started
                self.assertLess(spent, waited / 4, (spent, waited))
        self.assertEqual(len(self.requests("/app")), 5 + 1)
        self.assertEqual(len(self.requests("/assets/borvak/orrabot-shell.html")), 5 + 1)
        self.assertEqual(x11.geometry(widget)[2:], (68, 68))

        # A sixth kill waits 16 s: meanwhile the menu works, and "Quitter"
        # ends the program at once, before the page loads again.
        kill_all(web_processes(program.pid))
        sni.menu_click(own, menu, ids["Afficher / masquer le blob"])
        x11.wait_until(lambda: widget not in x11.windows_of(program.pid),
                       what="the widget hidden")
        sni.menu_click(own, menu, ids["Quitter"])
        code, _, err = program.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(len(self.requests("/app")), 5 + 1)

    def test_a_page_loaded_again_keeps_its_history(self):
        self.service.configure(desk_script=HISTORY_DESK)
        program = self.start()

        def at(n, step=None):
            value = self.result("at", count=n)
            if step:
                self.service.state.report("step%d" % n, step)
            return value["where"], value["length"]

        self.assertEqual(at(1, "route"), ("/app", 1))
        self.assertEqual(at(2), ("/app?route=b", 2))
        # The entry that was showing loads again in place, no entry added;
        # Back goes to the page before it, and Forward comes back.
        kill_all(web_processes(program.pid))
        self.assertEqual(at(3, "back"), ("/app?route=b", 2))
        self.assertEqual(at(4, "forward"), ("/app", 2))
        self.assertEqual(at(5, "move"), ("/app?route=b", 2))
        # Moves within the document come back as they were.
        self.assertEqual(self.result("moved"), {"where": "/app?route=c#r", "length": 4})
        kill_all(web_processes(program.pid))
        self.assertEqual(at(6), ("/app?route=c#r", 4))
        self.close_desk(program)

    def test_one_window_busy_or_crashed_leaves_the_other_alone(self):
        self.service.configure(desk_script=BUSY_DESK % {"port": self.service.port},
                               widget_script=PACED_WIDGET % {"port": self.service.port})
        program = self.start()
        self.assertEqual(self.result("desk-up"), 1)
        self.assertEqual(self.result("widget-up"), 1)
        self.assertEqual(len(web_processes(program.pid)), 2)

        # While the desk page keeps its thread busy for 8 s, the widget's
        # commands go on answering, one every 300 ms or so (none at all in a
        # shared process).
        self.service.state.report("go-busy", "1")
        busy = self.result("busy")
        self.service.state.report("go-tally", "1")
        during = [t for t in self.result("tally") if busy["start"] < t < busy["end"]]
        self.assertGreater(len(during), 5, (busy, during))

        # One window's process ends: that window alone loads again, the other
        # answers as it did, without a load; then the other way round.
        widget_page = "/assets/borvak/orrabot-shell.html"
        for round, pid in enumerate(web_processes(program.pid), 1):
            gone = None
            before = {"desk": len(self.requests("/app")), "widget": len(self.requests(widget_page))}
            kill_all([pid])
            gone = x11.wait_until(
                lambda: next((w for w, path in (("desk", "/app"), ("widget", widget_page))
                              if len(self.requests(path)) > before[w]), None),
                what="a page loading again")
            kept = "widget" if gone == "desk" else "desk"
            self.assertEqual(self.result(gone + "-up", count=before[gone] + 1), before[gone] + 1)
            self.service.state.report("go-ping%d" % round, "1")
            self.assertEqual(self.result("%s-ping%d" % (kept, round)), before[kept])
            self.assertEqual(len(self.requests("/app" if kept == "desk" else widget_page)),
                             before[kept])
            if round == 1:
                first = gone
        self.assertNotEqual(first, gone)

        # The network process ends: WebKit starts another, and the pages'
        # own fetches and the relay answer.
        network, = children(program.pid, "WebKitNetworkProcess")
        pages = web_processes(program.pid)
        kill_all([network])
        self.service.state.report("go-net", "1")
        for who in ("desk", "widget"):
            self.assertEqual(self.result(who + "-net"), {"page": True, "relay": True})
        self.assertEqual(web_processes(program.pid), pages)

        # A page the desk goes to that the capability does not admit is
        # refused after it loads again, as before.
        self.service.state.report("go-leave", "1")
        refused = self.result("foreign")
        self.assertTrue(refused and not any(v.startswith("resolved") for v in refused.values()),
                        refused)
        kill_all(web_processes(program.pid))
        self.assertEqual(self.result("foreign", count=2), refused)
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
