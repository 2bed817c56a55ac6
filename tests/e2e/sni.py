"""A test StatusNotifierWatcher on the session bus, and a client for the
registered items and their dbusmenu menus."""

import threading

import gi
from x11 import DEADLINE

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# D-Bus calls to a busy program may take a while to be answered.
CALL_TIMEOUT_MS = int(DEADLINE * 1000)

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


class Watcher:
    """Owns org.kde.StatusNotifierWatcher while started; records registrations."""

    XML, PATH, NAME = WATCHER_XML, "/StatusNotifierWatcher", WATCHER_NAME

    def __init__(self):
        self.items = []  # (sender, service)
        self.cond = threading.Condition()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.context = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.context, False)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.ready = threading.Event()

    def _run(self):
        self.context.push_thread_default()
        node = Gio.DBusNodeInfo.new_for_xml(self.XML)
        self.reg = self.bus.register_object(self.PATH, node.interfaces[0],
                                            self._call, self._get, None)
        self.owner = Gio.bus_own_name_on_connection(
            self.bus, self.NAME, Gio.BusNameOwnerFlags.NONE, lambda *a: self.ready.set(), None)
        self.loop.run()
        self.bus.unregister_object(self.reg)
        Gio.bus_unown_name(self.owner)
        self.context.pop_thread_default()

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            with self.cond:
                self.items.append((sender, params.unpack()[0]))
                self.cond.notify_all()
        invocation.return_value(None)

    def _get(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for _, s in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def start(self):
        self.thread.start()
        if not self.ready.wait(DEADLINE):
            raise AssertionError("the test watcher could not own its name")
        return self

    def stop(self):
        self.context.invoke_full(GLib.PRIORITY_DEFAULT, lambda: self.loop.quit() or False)
        self.thread.join(5)

    def registered(self):
        """The items registered so far, read through the bus, so that every
        registration the bus had before this call has been handled."""
        reply = _bus().call_sync(self.NAME, self.PATH, "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", (WATCHER_NAME, "RegisteredStatusNotifierItems")),
                                 None, Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        return reply.unpack()[0]

    def wait_item(self, timeout=DEADLINE):
        """The last item registered, waiting for a first one."""
        with self.cond:
            self.cond.wait_for(lambda: self.items, timeout)
            if not self.items:
                raise AssertionError("no StatusNotifierItem registered")
            return self.items[-1]


FILE_MANAGER_XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


class FileManager(Watcher):
    """A test file manager on the session bus; records (method, uris)."""

    XML, PATH, NAME = FILE_MANAGER_XML, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1"

    def _call(self, conn, sender, path, iface, method, params, invocation):
        with self.cond:
            self.items.append((method, params.unpack()[0]))
            self.cond.notify_all()
        invocation.return_value(None)


def _bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def item_properties(service, path="/StatusNotifierItem"):
    """Every property of the item, unpacked."""
    reply = _bus().call_sync(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                             GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                             None, Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
    return reply.unpack()[0]


def menu_entries(service, path):
    """The menu's top-level entries: list of (id, properties)."""
    reply = _bus().call_sync(service, path, "com.canonical.dbusmenu", "GetLayout",
                             GLib.Variant("(iias)", (0, -1, [])),
                             None, Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
    _, (root_id, root_props, children) = reply.unpack()
    return [(child[0], child[1]) for child in children]


def menu_click(service, path, entry_id):
    _bus().call_sync(service, path, "com.canonical.dbusmenu", "Event",
                     GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("i", 0), 0)),
                     None, Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)


def name_has_owner(name):
    reply = _bus().call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                             None, Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
    return reply.unpack()[0]
