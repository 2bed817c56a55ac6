"""The notification-area icon with real hosts Debian ships.

gtk-sni-tray-standalone --watcher owns org.kde.StatusNotifierWatcher a
moment before it exports the watcher's object, so a registration sent the
instant the name appears is refused: the icon must still appear when the
program starts first and the host after it, and after each of five host
restarts. A host that leaves the menu to the item sends Activate(x, y) on a
left click (lxqt-panel does): the menu opens there and its entries work."""

import os
import re
import subprocess
import unittest

import gi
import sni
import x11
from harness import ProgramTest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

RESTARTS = 5


def registered_items():
    """What the watcher on the bus lists, or None while it does not answer."""
    try:
        reply = sni._bus().call_sync(
            sni.WATCHER_NAME, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", (sni.WATCHER_NAME, "RegisteredStatusNotifierItems")), None,
            Gio.DBusCallFlags.NONE, sni.CALL_TIMEOUT_MS, None)
    except GLib.Error:
        return None
    return reply.unpack()[0]


def registered(names):
    """Whether the watcher on the bus lists each of the item names (hosts
    list a name alone or followed by the object's path)."""
    listed = {entry.split("/", 1)[0] for entry in registered_items() or ()}
    return set(names) <= listed


def item_names(pid):
    """The program's item names on the bus."""
    reply = sni._bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "ListNames", None, None,
                                 Gio.DBusCallFlags.NONE, sni.CALL_TIMEOUT_MS, None)
    prefix = "org.kde.StatusNotifierItem-%d-" % pid
    return [n for n in reply.unpack()[0] if n.startswith(prefix)]


def popup_windows(pid):
    """Mapped override-redirect windows of the process on the screen (its
    open menus; GTK keeps helper windows of its own off screen)."""
    out = x11.run("xwininfo", "-root", "-children")
    found = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M):
        info = x11.run("xwininfo", "-id", wid)
        if "IsViewable" not in info or "Override Redirect State: yes" not in info:
            continue
        m = re.search(r"= (\d+)", x11.prop(wid, "_NET_WM_PID"))
        x, y, w, h = x11.geometry(wid)
        if m and int(m.group(1)) == pid and x + w > 0 and y + h > 0:
            found.append(wid)
    return found


class Host:
    """gtk-sni-tray-standalone with its own watcher, at the screen's top."""

    def __init__(self):
        self.proc = subprocess.Popen(["gtk-sni-tray-standalone", "--watcher", "--top"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        # Gone from the bus before the next one starts.
        x11.wait_until(lambda: not sni.name_has_owner(sni.WATCHER_NAME),
                       what="the host's watcher to leave the bus")


# lxqt-panel with only its notification-area plugin, at the screen's top.
LXQT_PANEL_CONF = """[General]
__userfile__=true
panels=panel1

[panel1]
alignment=-1
plugins=statusnotifier
position=Top
panelSize=32
iconSize=22

[statusnotifier]
type=statusnotifier
"""


def lit_centre(path, width, height):
    """The middle of the pixels that are not black in the top-left
    |width| x |height| of a screenshot (the panel's one icon)."""
    lit = [(i % width, i // width) for i, p in enumerate(x11.pixels(path, 0, 0, width, height))
           if sum(p) > 120]
    if not lit:
        return None
    return (sum(x for x, _ in lit) // len(lit), sum(y for _, y in lit) // len(lit))


class TrayHosts(ProgramTest):
    def host(self):
        host = Host()
        self.addCleanup(host.stop)
        return host

    def host_listing(self, names, what):
        """A host whose watcher lists the item names. gtk-sni-tray-standalone's
        own host can meet its watcher before the watcher's object is there,
        and then ends at start ("Pattern match failure"): a host that ends by
        itself is started again, a few times."""
        for _ in range(3):
            host = self.host()
            try:
                state = x11.wait_until(
                    lambda: "listed" if registered(names) else
                    ("ended" if host.proc.poll() is not None else None), what=what)
            except AssertionError:
                host.stop()
                raise
            if state == "listed":
                return host
            host.stop()
        self.fail("gtk-sni-tray-standalone ended by itself at each of three starts")

    def test_gtk_sni_tray_started_after_the_program_and_restarted(self):
        program = self.start()
        program.window("Orrabot")
        names = x11.wait_until(lambda: item_names(program.pid), what="the item's name on the bus")
        for run in range(1 + RESTARTS):
            with self.subTest(run=run):
                host = self.host_listing(names, "the item registered with host run %d" % run)
                host.stop()
        self.close_desk(program)

    def test_gtk_sni_tray_menu_entries(self):
        """A left click on the icon in gtk-sni-tray opens the host's own menu
        (the item says ItemIsMenu); each entry works from there."""
        # The service's widget page, whose chat "Ouvrir l'assistant" opens.
        self.service.configure(shell_widget={"gateway": "http://127.0.0.1:9", "key": ""},
                               widget_script="until(() => window.OrrabotWidget, Boolean)"
                               ".then(() => report('ready', '1'));")
        program = self.start()
        widget = program.window("Orrabot")
        names = x11.wait_until(lambda: item_names(program.pid), what="the item's name on the bus")
        host = self.host_listing(names, "the item registered with gtk-sni-tray")
        shot = os.path.join(self.home, "tray.png")

        def icon():
            x11.screenshot(shot)
            return lit_centre(shot, 200, 30)
        x, y = x11.wait_until(icon, what="the icon in the tray")
        self.service.wait_result("ready")

        def choose(row):
            """Opens the host's menu and clicks its entry |row| (0 to 2)."""
            before = set(popup_windows(host.proc.pid))
            subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
            opened = x11.wait_until(lambda: set(popup_windows(host.proc.pid)) - before or None,
                                    what="the host's menu open")
            menu = max(opened, key=lambda w: x11.geometry(w)[2] * x11.geometry(w)[3])
            mx, my, mw, mh = x11.geometry(menu)
            subprocess.run(["xdotool", "mousemove", str(mx + mw // 2),
                            str(my + mh * (2 * row + 1) // 6), "click", "1"], check=True)
            x11.wait_until(lambda: menu not in popup_windows(host.proc.pid),
                           what="the host's menu closed")

        choose(1)
        x11.wait_until(lambda: not x11.viewable(widget), what="the widget hidden")
        choose(1)
        x11.wait_until(lambda: x11.viewable(widget), what="the widget shown")
        choose(0)
        x11.wait_until(lambda: x11.geometry(widget)[2:] == (520, 560), what="the chat open")
        choose(2)
        code, _, err = program.wait()
        self.assertEqual(code, 0, err)

    def test_lxqt_panel_left_click(self):
        program = self.start()
        widget = program.window("Orrabot")
        config = os.path.join(self.home, "lxqt-config")
        os.makedirs(os.path.join(config, "lxqt"))
        with open(os.path.join(config, "lxqt", "panel.conf"), "w") as f:
            f.write(LXQT_PANEL_CONF)
        panel = subprocess.Popen(["lxqt-panel"], env=dict(os.environ, XDG_CONFIG_HOME=config),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (panel.terminate(), panel.wait()))
        names = x11.wait_until(lambda: item_names(program.pid), what="the item's name on the bus")
        x11.wait_until(lambda: registered(names), what="the item registered with lxqt-panel")
        shot = os.path.join(self.home, "panel.png")

        def icon():
            x11.screenshot(shot)
            return lit_centre(shot, 200, 32)
        x, y = x11.wait_until(icon, what="the icon in the panel")

        # A left click: the panel asks the item (Activate), whose menu opens
        # at the place the panel names; its second entry hides the widget.
        monitor = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='method_call',interface='org.kde.StatusNotifierItem',member='Activate'"],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (monitor.kill(), monitor.communicate()))
        before = set(popup_windows(program.pid))
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        opened = x11.wait_until(lambda: set(popup_windows(program.pid)) - before or None,
                                what="the menu open on a left click")
        menu = max(opened, key=lambda w: x11.geometry(w)[2] * x11.geometry(w)[3])
        asked = []
        for line in monitor.stdout:
            asked += [int(v) for v in re.findall(r"int32 (-?\d+)", line)]
            if len(asked) == 2:
                break
        # There, held inside the work area, which leaves the panel out.
        mx, my, mw, mh = x11.geometry(menu)
        out = x11.run("xprop", "-root", "_NET_WORKAREA").partition("=")[2]
        ax, ay, aw, ah = (int(v) for v in re.findall(r"\d+", out)[:4])
        want = (min(max(asked[0], ax), ax + aw - mw), min(max(asked[1], ay), ay + ah - mh))
        self.assertEqual((mx, my), want, (asked, (ax, ay, aw, ah)))
        subprocess.run(["xdotool", "mousemove", str(mx + mw // 2), str(my + mh // 2),
                        "click", "1"], check=True)
        x11.wait_until(lambda: not x11.viewable(widget), what="the widget hidden")
        self.close_desk(program)

    def test_activate_opens_the_menu_there(self):
        watcher = self.with_watcher()
        program = self.start()
        widget = program.window("Orrabot")
        _, service = watcher.wait_item()
        self.assertEqual(sni.item_properties(service)["IconThemePath"], "")

        def activate(x, y):
            sni._bus().call_sync(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                 "Activate", GLib.Variant("(ii)", (x, y)), None,
                                 Gio.DBusCallFlags.NONE, sni.CALL_TIMEOUT_MS, None)

        # At a point on the screen, as lxqt-panel sends it: the menu's
        # top-left corner is there, and its second entry hides the widget.
        before = set(popup_windows(program.pid))
        activate(600, 300)
        # GTK may map more than one popup window with a menu; the largest
        # new one is the menu.
        opened = x11.wait_until(lambda: set(popup_windows(program.pid)) - before or None,
                                what="the menu open")
        menu = max(opened, key=lambda w: x11.geometry(w)[2] * x11.geometry(w)[3])
        mx, my, mw, mh = x11.geometry(menu)
        self.assertEqual((mx, my), (600, 300), [x11.geometry(w) for w in opened])
        subprocess.run(["xdotool", "mousemove", str(mx + mw // 2), str(my + mh // 2),
                        "click", "1"], check=True)
        x11.wait_until(lambda: not x11.viewable(widget), what="the widget hidden")
        x11.wait_until(lambda: menu not in popup_windows(program.pid), what="the menu closed")
        self.close_desk(program)


if __name__ == "__main__":
    unittest.main()
