"""One program per session bus: a second start hands over to the first,
which brings its desk window forward and changes nothing else; without a
bus, or on a bus of its own, a start runs on its own."""

import json
import os
import signal
import subprocess
import unittest

import gi
import sni
import x11
from harness import BUILD, ProgramTest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "net.veltoraco.desktop"
PATH = "/net/veltoraco/desktop"
IFACE = "org.freedesktop.Application"
WIDGET_PAGE = "/assets/borvak/orrabot-shell.html"

# Each page keeps a token for its life: the same token at the end means the
# page was neither reloaded nor replaced. The desk page hides its own window
# when the test asks.
DESK_SCRIPT = """
const token = Math.random().toString(36).slice(2);
report('desk-token', token);
(async () => {
  await when('hide-desk');
  const hidden = await window.__WEBSHELL__.core.invoke('plugin:window|hide', {label: 'borvak'})
      .then(() => 'ok', e => String(e));
  report('desk-hidden', hidden);
})();
(async () => { await when('final'); report('desk-final', token); })();
"""

WIDGET_SCRIPT = """
const token = Math.random().toString(36).slice(2);
report('widget-token', token);
(async () => { await when('final'); report('widget-final', token); })();
"""


def call(method, signature, args):
    """Calls the running program's application object; the error text or None."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    try:
        bus.call_sync(NAME, PATH, IFACE, method, GLib.Variant(signature, args), None,
                      Gio.DBusCallFlags.NO_AUTO_START, sni.CALL_TIMEOUT_MS, None)
    except GLib.Error as e:
        return e.message
    return None


class Refusing(sni.Watcher):
    """Holds the program's name and refuses every hand-over; records them."""

    XML = ("<node><interface name='%s'><method name='Activate'>"
           "<arg type='a{sv}' direction='in'/></method></interface></node>" % IFACE)
    PATH, NAME = PATH, NAME

    def _call(self, conn, sender, path, iface, method, params, invocation):
        with self.cond:
            self.items.append((method, params.unpack()))
            self.cond.notify_all()
        invocation.return_dbus_error("org.example.Refused", "not now")


class SecondStart(ProgramTest):
    def count(self, path):
        with self.service.state.lock:
            return len([r for r in self.service.state.requests if r["path"] == path])

    def test_a_second_start_brings_the_desk_forward_and_nothing_else(self):
        watcher = self.with_watcher()
        self.service.configure(desk_script=DESK_SCRIPT, widget_script=WIDGET_SCRIPT)
        first = self.start()
        desk = first.window("Veltora")
        widget = first.window("Orrabot")
        _, item = watcher.wait_item()
        menu = sni.item_properties(item)["Menu"]
        toggle = sni.menu_entries(item, menu)[1][0]
        desk_token = self.service.wait_result("desk-token")
        widget_token = self.service.wait_result("widget-token")

        helper = subprocess.Popen([str(BUILD / "tests/e2e/osctl/osctl_x11_window_helper")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (helper.kill(), helper.communicate()))

        def cover():
            helper.stdin.write(json.dumps({"title": "Devant"}) + "\n")
            helper.stdin.flush()
            helper.stdout.readline()
            x11.wait_until(lambda: x11.active_window() not in (None, desk),
                           what="another window in front")

        def minimise_and_hide_the_widget():
            # The widget hidden from the menu stays hidden: only the desk comes.
            sni.menu_click(item, menu, toggle)
            x11.wait_until(lambda: not x11.viewable(widget), what="the widget hidden")
            x11.minimise(desk)
            x11.wait_until(lambda: not x11.viewable(desk), what="the desk minimised")

        def hide_by_its_page():
            self.service.state.report("hide-desk", "go")
            self.assertEqual(self.service.wait_result("desk-hidden"), "ok")
            x11.wait_until(lambda: not x11.viewable(desk), what="the desk hidden")

        def state():
            titles = sorted(x11.title(w) for w in x11.client_windows())
            return {"titles": titles, "widget": (x11.viewable(widget), x11.geometry(widget)),
                    "icons": len(watcher.registered()), "desk loads": self.count("/app"),
                    "widget loads": self.count(WIDGET_PAGE)}

        cases = [
            ("behind another window", cover),
            ("minimised, the widget hidden", minimise_and_hide_the_widget),
            ("hidden by its own page", hide_by_its_page),
        ]
        for name, put_away in cases:
            with self.subTest(name):
                put_away()
                self.assertNotEqual(x11.active_window(), desk)
                before = state()
                second = self.start()
                code, out, err = second.wait()
                self.assertEqual((code, out, err), (0, "", ""))
                x11.wait_until(lambda: x11.viewable(desk) and x11.active_window() == desk,
                               what="the desk window shown and in front")
                self.assertNotIn("_NET_WM_STATE_HIDDEN", x11.prop(desk, "_NET_WM_STATE"))
                after = state()
                self.assertEqual(after["titles"].count("Veltora"), 1, after)
                self.assertEqual(after, {**before, "titles": after["titles"]})
                # The desk window is back in the list when it had left it.
                self.assertEqual(sorted(set(after["titles"]) - set(before["titles"])),
                                 [] if name != "hidden by its own page" else ["Veltora"])
                self.assertEqual(first.proc.poll(), None)

        # Nothing but Activate is answered: no files, actions or arguments.
        before = state()
        refused = [
            ("Open", "(assa{sv})", (["file:///etc/passwd"], "", {}), "UnknownMethod"),
            ("ActivateAction", "(sava{sv})", ("quit", [], {}), "UnknownMethod"),
            ("Activate", "(s)", ("https://elsewhere.example/",), "InvalidArgs"),
        ]
        for method, signature, args, error in refused:
            with self.subTest(method=method, signature=signature):
                self.assertIn(error, call(method, signature, args) or "answered")
        self.assertEqual(state(), before)

        # The pages lived through it all.
        self.service.state.report("final", "go")
        self.assertEqual(self.service.wait_result("desk-final"), desk_token)
        self.assertEqual(self.service.wait_result("widget-final"), widget_token)
        self.assertEqual((self.count("/app"), self.count(WIDGET_PAGE)), (1, 1))
        self.close_desk(first)

    def test_without_a_bus_or_on_a_bus_of_its_own_a_start_runs_alone(self):
        self.service.configure(desk_script="")
        first = self.start()
        desk = first.window("Veltora")

        # No bus: as before, the set-up runs (the icon, its last step, is the
        # one that fails without a bus) instead of handing over.
        dead = self.start(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        code, _, err = dead.wait()
        self.assertEqual(code, 101, err)
        self.assertIn("Failed to setup app: no session bus for the notification-area icon", err)

        # A bus of its own: a second program that stays.
        other = self.start(env={"DBUS_SESSION_BUS_ADDRESS": self.private_bus()})
        other_desk = other.window("Veltora")
        other.window("Orrabot")
        self.assertNotEqual(other_desk, desk)
        self.assertEqual(other.proc.poll(), None)
        self.assertEqual(first.proc.poll(), None)
        self.close_desk(other)
        self.close_desk(first)

    def test_a_second_start_beside_a_first_that_does_not_answer_ends(self):
        self.service.configure(desk_script="")
        first = self.start()
        first.window("Veltora")
        first.window("Orrabot")
        for path in ("/app", WIDGET_PAGE):
            self.assertIsNotNone(self.service.wait_request(path), path)
        os.kill(first.pid, signal.SIGSTOP)
        try:
            # It neither hands over nor runs a second program on the profile.
            second = self.start()
            code, _, err = second.wait()
        finally:
            os.kill(first.pid, signal.SIGCONT)
        self.assertNotEqual(code, 0, err)
        self.assertIn("Veltora est déjà en cours d'exécution et ne répond pas", err)
        self.assertEqual((self.count("/app"), self.count(WIDGET_PAGE)), (1, 1))
        # The first runs on.
        self.assertIsNone(first.proc.poll())
        self.close_desk(first)

    def test_an_owner_that_refuses_leaves_the_start_alone(self):
        owner = Refusing().start()
        self.addCleanup(owner.stop)
        program = self.start()
        program.window("Veltora")
        program.window("Orrabot")
        # Asked once, with nothing from this start.
        self.assertEqual(owner.items, [("Activate", ({},))])
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
