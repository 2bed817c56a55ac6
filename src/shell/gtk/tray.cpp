/*
 * Puts notification-area icons on the session bus as StatusNotifierItem objects. Every item shares
 * one exported object at kItemPath, and each call goes to the item that owns the well-known name
 * it was sent to. Once an item holds its name, it watches the watcher's name and registers with
 * each new owner, retrying with growing delays after a refusal. Each item's menu is served by a
 * dbusmenu server at its own path. Menu choices and clicks reach their callbacks through
 * App::post, after the D-Bus call has been answered, and the setters emit change signals so hosts
 * read the properties again.
 */
#include "tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "dbus_menus.hpp"
#include "gobject_ptr.hpp"

namespace webshell::gtk {
namespace {

// The item's object path and interface, the base menu path, and the watcher's well-known name and
// path; every item after the first adds its serial to the menu path.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// Declares each property a host may read; GetAll walks this list, so a property added here is sent
// only once property() gives a value for it.
constexpr char kIntrospection[] = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Counts the items made in this process; each item takes the next value as its serial, so the
// first item gets 1 and keeps the plain menu path.
std::atomic<uint64_t> g_item_count{0};

// A floating empty a(iiay), used for pixmap properties that have nothing to show; the variant or
// reply that holds it takes that reference.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// IconPixmap wants ARGB32 in network byte order.
GVariant* pixmap(const Image& image) {
  // A size that does not match width×height×4 bytes (for example 2×2 with 12 bytes instead of 16)
  // sends no pixmap rather than a misread one.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != size_t{image.width} * image.height * 4)
    return empty_pixmaps();
  // Moves each pixel's alpha to the front: bytes 0x11,0x22,0x33,0xFF become 0xFF,0x11,0x22,0x33,
  // which is ARGB32 when read as a big-endian word.
  std::vector<uint8_t> argb(image.rgba.size());
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  // The element size is 1 because each element is one byte; the variant copies the bytes, so argb
  // may go away when the function returns.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* entry = g_variant_new("(ii@ay)", static_cast<int>(image.width),
                                  static_cast<int>(image.height), bytes);
  // An array with a single entry: the icon is offered at one size only.
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &entry, 1);
}

}  // namespace

struct StatusNotifierItem::Impl {
  TrayOptions options;
  // Reported as Status: Active when true, Passive when false; a new item starts Active.
  bool visible = true;
  // The item's number from g_item_count; posted tasks find the item by this number, because by
  // then a pointer may point to an item that is gone.
  uint64_t serial = 0;
  std::function<void(const std::string&)> on_item;
  std::function<void(const TrayClick&)> on_click;
  GObjectPtr<GDBusConnection> bus;
  // The ids returned by owning the item's name and watching the watcher's name; 0 while unset, and
  // the destructor releases each one only when it is nonzero.
  guint owner = 0;
  guint watch = 0;
  // The watcher's current owner (empty while it has none), the call to it
  // in flight and the retry waiting after a refused one.
  std::string watcher;
  GObjectPtr<GCancellable> registering;
  guint retry = 0;
  // Refusals in a row from the current watcher; it sets the retry delay and goes back to 0 after a
  // success or when a new watcher appears.
  int failures = 0;
  // org.kde.StatusNotifierItem-PID-SERIAL: the name this item owns and gives to the watcher; calls
  // sent to it reach this item.
  std::string bus_name;
  std::string menu_path;
  GObjectPtr<DbusmenuServer> menu_server;
  // The menu built from the options; set_menu_root may serve another root for a while, and
  // restore_own_menu brings this one back.
  GObjectPtr<DbusmenuMenuitem> own_root;
  // Maps each entry of own_root to the id of its MenuItem, so an activation can be reported by
  // that id.
  std::map<DbusmenuMenuitem*, std::string> item_ids;
  GtkWidget* popup = nullptr;  // the menu an Activate opened; one reference

  ~Impl();
  // Emits with no destination from the shared path, so every listener receives it.
  void emit(const char* signal, GVariant* params = nullptr) const {
    g_dbus_connection_emit_signal(bus.get(), nullptr, kItemPath, kItemInterface, signal, params,
                                  nullptr);
  }
};

namespace {

using Impl = StatusNotifierItem::Impl;

// Every item of the process lives on the one session-bus connection that
// the menus (libdbusmenu) use, behind one object at kItemPath; a call is
// for the item that owns the name it was sent to.
struct Items {
  // Parsed on the first join and then reused; GetAll reads its property list.
  GDBusNodeInfo* node = nullptr;
  // Nonzero while the shared object is exported; the last item to go unregisters it.
  guint registration = 0;
  std::vector<Impl*> items;  // oldest first
};

Items& items() {
  static Items all;
  return all;
}

// Chooses the item by the bus name the call was addressed to; a host that registered an item sends
// its calls to that item's well-known name.
Impl* item_for(GDBusMethodInvocation* invocation) {
  const char* destination =
      g_dbus_message_get_destination(g_dbus_method_invocation_get_message(invocation));
  for (Impl* item : items().items)
    if (destination && item->bus_name == destination) return item;
  // Sent to the connection's unique name: the oldest item answers.
  return items().items.empty() ? nullptr : items().items.front();
}

// Builds this item's value for a property as a floating variant, or returns null for a name the
// interface does not declare; IconPixmap is rebuilt from the current icon on every read.
GVariant* property(const Impl* self, const std::string& p) {
  const TrayOptions& o = self->options;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(o.id.c_str());
  if (p == "Title") return g_variant_new_string(o.title.c_str());
  if (p == "Status") return g_variant_new_string(self->visible ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
      p == "AttentionMovieName" || p == "IconThemePath")
    return g_variant_new_string("");
  if (p == "IconPixmap") return pixmap(o.icon);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), o.tooltip.c_str(), "");
  // Mirrors menu_on_left_click; on_method_call also opens the menu itself when Activate arrives
  // while the flag is set.
  if (p == "ItemIsMenu") return g_variant_new_boolean(o.menu_on_left_click);
  if (p == "Menu") return g_variant_new_object_path(self->menu_path.c_str());
  return nullptr;
}

void answer_properties(Impl* self, const char* method, GVariant* params,
                       GDBusMethodInvocation* invocation) {
  // The interface name in the first argument is ignored, because only one interface is exported
  // here.
  if (g_strcmp0(method, "Get") == 0) {
    const char* name = nullptr;
    g_variant_get(params, "(&s&s)", nullptr, &name);
    if (GVariant* value = property(self, name))
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    return g_dbus_method_invocation_return_error(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  }
  // Walks the declared properties, so the reply lists them in introspection order.
  if (g_strcmp0(method, "GetAll") == 0) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    for (GDBusPropertyInfo** p = items().node->interfaces[0]->properties; *p; ++p)
      if (GVariant* value = property(self, (*p)->name))
        g_variant_builder_add(&all, "{sv}", (*p)->name, value);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
  }
  // Covers Set and any other method of the Properties interface.
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY,
                                        "the item's properties are read-only");
}

// The entries of a dbusmenu tree as a GTK menu; choosing one sends the
// entry the same event a host's click does.
GtkWidget* gtk_menu_of(DbusmenuMenuitem* root) {
  // Builds a new GTK menu on each call and recurses into entries that have children; hidden
  // entries are skipped, and separators keep their place.
  GtkWidget* menu = gtk_menu_new();
  for (GList* l = dbusmenu_menuitem_get_children(root); l; l = l->next) {
    auto* entry = DBUSMENU_MENUITEM(l->data);
    if (!dbusmenu_menuitem_property_get_bool(entry, DBUSMENU_MENUITEM_PROP_VISIBLE)) continue;
    GtkWidget* item = nullptr;
    if (g_strcmp0(dbusmenu_menuitem_property_get(entry, DBUSMENU_MENUITEM_PROP_TYPE),
                  "separator") == 0) {
      item = gtk_separator_menu_item_new();
    } else {
      const char* label = dbusmenu_menuitem_property_get(entry, DBUSMENU_MENUITEM_PROP_LABEL);
      item = gtk_menu_item_new_with_label(label ? label : "");
      gtk_widget_set_sensitive(
          item, dbusmenu_menuitem_property_get_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED));
      // An entry with children opens a submenu and sends no event of its own.
      if (dbusmenu_menuitem_get_children(entry)) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), gtk_menu_of(entry));
      } else {
        // The handler holds a reference to the entry until the item goes.
        g_signal_connect_data(
            item, "activate", G_CALLBACK(+[](GtkMenuItem*, DbusmenuMenuitem* chosen) noexcept {
              // Gives the entry the event that a host's click gives it; for entries of the item's
              // own menu, on_item_activated then reports the id.
              dbusmenu_menuitem_handle_event(chosen, DBUSMENU_MENUITEM_EVENT_ACTIVATED,
                                             g_variant_new_int32(0), GDK_CURRENT_TIME);
            }),
            g_object_ref(entry), GClosureNotify(+[](gpointer e, GClosure*) { g_object_unref(e); }),
            GConnectFlags(0));
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // Shows every item, including those in submenus, before the menu pops up.
  gtk_widget_show_all(menu);
  return menu;
}

// Destroys the open menu and drops the reference taken in open_menu_at; it does nothing when no
// menu is open, so callers need not check first.
void close_popup(Impl* self) {
  if (!self->popup) return;
  gtk_widget_destroy(self->popup);
  g_object_unref(self->popup);
  self->popup = nullptr;
}

// A host that leaves the menu to the item on a left click (Activate) gets
// it at the place it names, in screen pixels.
void open_menu_at(Impl* self, int x, int y) {
  // With no default display or screen there is nowhere to show the menu, and the request is
  // dropped.
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = display ? gdk_display_get_default_screen(display) : nullptr;
  if (!screen) return;
  DbusmenuMenuitem* root = nullptr;
  // Reads the root the server is serving now, so a page's menu set through set_menu_root is the
  // one shown; g_object_get returns a reference, which is dropped on both paths below.
  g_object_get(self->menu_server.get(), DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
  if (!root) return;
  // Any menu still open from an earlier Activate is closed first, so only one is open at a time.
  close_popup(self);
  if (!dbusmenu_menuitem_get_children(root)) {  // no menu: nothing to open
    g_object_unref(root);
    return;
  }
  self->popup = gtk_menu_of(root);
  g_object_unref(root);
  // Takes over the floating reference, so popup holds the single reference that close_popup later
  // drops.
  g_object_ref_sink(self->popup);
  GdkWindow* at = gdk_screen_get_root_window(screen);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // Host coordinates are in device pixels and GDK wants logical ones: x=2000 on a monitor with
  // scale 2 becomes 1000.
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  const GdkRectangle place{x / scale, y / scale, 1, 1};
  // GTK takes the seat for the menu's grab from the event that opens it;
  // a D-Bus call brings none.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(at));  // the event owns it
  trigger->button.time = GDK_CURRENT_TIME;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // The device tells GTK which seat to grab; if there is no pointer, the event is sent without
  // one.
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(self->popup), at, &place, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  // Freeing the event also drops the reference on the root window taken above.
  gdk_event_free(trigger);
}

void on_method_call(GDBusConnection*, const char*, const char*, const char* interface,
                    const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                    gpointer) noexcept {
  // Every call comes here, property calls included, because the vtable has no getter.
  Impl* self = item_for(invocation);
  if (!self)
    return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                 G_DBUS_ERROR_UNKNOWN_OBJECT, "no such item");
  if (g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0)
    return answer_properties(self, method, params, invocation);
  // Maps the item's methods to a button name; Scroll maps to none and is only answered.
  const char* button = g_strcmp0(method, "Activate") == 0            ? "Left"
                       : g_strcmp0(method, "SecondaryActivate") == 0 ? "Middle"
                       : g_strcmp0(method, "ContextMenu") == 0       ? "Right"
                                                                     : nullptr;
  if (g_strcmp0(method, "Activate") == 0 && self->options.menu_on_left_click) {
    // The task copies the serial, not the pointer: the item may be destroyed before the task runs,
    // and no two items share a serial.
    const uint64_t serial = self->serial;
    int x = 0, y = 0;
    // GDBus checks incoming arguments against the declared (ii), so this read matches what
    // arrived.
    g_variant_get(params, "(ii)", &x, &y);
    // Opened from the loop once this call has been answered, if the item
    // is still there.
    App::post([serial, x, y](App&) {
      for (Impl* item : items().items)
        if (item->serial == serial) return open_menu_at(item, x, y);
    });
  }
  // With menu_on_left_click set, Activate still reaches the click handler as Left as well.
  if (button && self->on_click) {
    TrayClick click{button, 0, 0};
    g_variant_get(params, "(ii)", &click.x, &click.y);
    // Delivered from the loop once this call has been answered.
    auto on_click = self->on_click;
    App::post([on_click, click](App&) { on_click(click); });
  }
  // Without a handler other clicks do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Adds the item to the shared list and exports the single object at kItemPath on the first join;
// if the export fails, the item is not added.
Result<void> join_items(Impl* self) {
  Items& all = items();
  if (!all.node) all.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  if (!all.registration) {
    // No property getter: property calls come to on_method_call, which
    // tells the items apart by the name they were sent to.
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    GErrorPtr error;
    all.registration =
        g_dbus_connection_register_object(self->bus.get(), kItemPath, all.node->interfaces[0],
                                          &vtable, nullptr, nullptr, error.out());
    if (!all.registration) {
      return make_error("cannot export the notification-area icon: " +
                        error.message_or("unknown error"));
    }
  }
  all.items.push_back(self);
  return {};
}

void register_with_watcher(Impl* self);

// Short waits that grow after each refusal, up to a few seconds.
guint retry_delay_ms(int failures) {
  constexpr guint kFirstMs = 100, kLastMs = 3200;
  guint delay = kFirstMs;
  // Doubles from 100 ms for each refusal: 1 gives 100, 2 gives 200, 3 gives 400, and 6 or more
  // give 3200.
  for (int i = 1; i < failures && delay < kLastMs; ++i) delay *= 2;
  return std::min(delay, kLastMs);
}

gboolean on_retry_due(Impl* self) noexcept {
  // Cleared first because returning G_SOURCE_REMOVE ends the source, so stop_registering must not
  // remove it a second time.
  self->retry = 0;
  register_with_watcher(self);
  return G_SOURCE_REMOVE;
}

void on_registered(GObject* bus, GAsyncResult* result, gpointer data) noexcept {
  GErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out());
  if (reply) g_variant_unref(reply);
  // A cancelled call belongs to an item that has gone or moved on.
  if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<Impl*>(data);
  // The call is over, so its cancellable is dropped and a later stop_registering has nothing to
  // cancel.
  self->registering.reset();
  if (reply) {
    self->failures = 0;
    return;
  }
  // A watcher may own its name a moment before its object answers: try
  // again while it keeps the name.
  if (self->watcher.empty()) return;
  // self stays valid for the timer because the destructor removes the timer through
  // stop_registering.
  self->retry = g_timeout_add(retry_delay_ms(++self->failures), G_SOURCE_FUNC(on_retry_due), self);
}

void stop_registering(Impl* self) {
  // Cancels the call in flight, whose callback then returns at once on CANCELLED, and removes any
  // waiting retry; this runs before each new attempt and when the watcher or the item goes.
  if (self->registering) g_cancellable_cancel(self->registering.get());
  self->registering.reset();
  if (self->retry) g_source_remove(self->retry);
  self->retry = 0;
}

void register_with_watcher(Impl* self) {
  stop_registering(self);
  self->registering = adopt_gobject(g_cancellable_new());
  // Calls the watcher's unique name, not its well-known name, so the answer comes from the watcher
  // that was seen appearing.
  g_dbus_connection_call(self->bus.get(), self->watcher.c_str(), kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", self->bus_name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, self->registering.get(),
                         on_registered, self);
}

// Each new owner of the watcher's name is a new watcher that knows nothing
// of the item.
void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, Impl* self) noexcept {
  // owner is the watcher's unique name; the refusal count restarts at 0.
  self->watcher = owner;
  self->failures = 0;
  register_with_watcher(self);
}

void on_watcher_vanished(GDBusConnection*, const char*, Impl* self) noexcept {
  // With no watcher, the call in flight and any waiting retry stop, and the next watcher starts
  // from scratch.
  self->watcher.clear();
  stop_registering(self);
}

void on_name_acquired(GDBusConnection* bus, const char*, Impl* self) noexcept {
  // If the name is lost and then acquired again, the watch from the first time stays and no second
  // watch is made.
  if (self->watch) return;
  // Registers now if a watcher is there, and again whenever one appears.
  self->watch = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      reinterpret_cast<GBusNameAppearedCallback>(on_watcher_appeared),
      reinterpret_cast<GBusNameVanishedCallback>(on_watcher_vanished), self, nullptr);
}

void on_item_activated(DbusmenuMenuitem* item, guint, Impl* self) noexcept {
  auto it = self->item_ids.find(item);
  // item_ids holds only entries of the item's own menu, so entries of a page's menu served through
  // set_menu_root are ignored here.
  if (it == self->item_ids.end() || !self->on_item) return;
  // Delivered from the loop once the menu's D-Bus call has been answered.
  auto on_item = self->on_item;
  App::post([on_item, id = it->second](App&) { on_item(id); });
}

}  // namespace

StatusNotifierItem::Impl::~Impl() {
  // The watch and registration stop before the name is dropped and the item leaves the list, so no
  // later callback reaches a freed item; the shared object is unexported only when the last item
  // goes.
  if (watch) g_bus_unwatch_name(watch);
  stop_registering(this);
  if (owner) g_bus_unown_name(owner);
  Items& all = items();
  std::erase(all.items, this);
  if (all.items.empty() && all.registration && bus) {
    g_dbus_connection_unregister_object(bus.get(), all.registration);
    all.registration = 0;
  }
  // The menu server may still hold these entries, so their handlers, whose data is this item, are
  // disconnected before the item goes.
  for (auto& [item, _] : item_ids) g_signal_handlers_disconnect_by_data(item, this);
  close_popup(this);
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StatusNotifierItem::~StatusNotifierItem() = default;

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    const TrayOptions& options, std::function<void(const std::string&)> on_item) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->options.on_menu_event = nullptr;  // on_item stands for it
  impl->on_item = std::move(on_item);
  impl->serial = ++g_item_count;

  GErrorPtr error;
  impl->bus = adopt_gobject(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!impl->bus) {
    return make_error("no session bus for the notification-area icon: " +
                      error.message_or("unknown error"));
  }
  // The item joins the list before it owns a name, so any call sent to that name finds it.
  if (auto joined = join_items(impl.get()); !joined) return joined.error();

  // The menu: a root with the items in order, nothing else.
  impl->own_root = adopt_gobject(dbusmenu_menuitem_new());
  for (const MenuItem& m : options.menu.items) {
    GObjectPtr<DbusmenuMenuitem> item = dbus_entry(m.text, m.enabled);
    g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(on_item_activated), impl.get());
    impl->item_ids.emplace(item.get(), m.id);
    append_entry(impl->own_root.get(), std::move(item));  // the root keeps it
  }
  // The first item keeps the plain path; later ones get their own.
  impl->menu_path = kMenuPath;
  // Serial 1 serves /MenuBar; serial 3 serves /MenuBar/3.
  if (impl->serial > 1) impl->menu_path += "/" + std::to_string(impl->serial);
  impl->menu_server = adopt_gobject(dbusmenu_server_new(impl->menu_path.c_str()));
  dbusmenu_server_set_root(impl->menu_server.get(), impl->own_root.get());

  // The pid and serial keep the name apart from other processes and from this process's other
  // items, for example ...-4242-2.
  impl->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(impl->serial);
  // There is no name-lost handler; on_name_acquired starts the watch on the watcher's name.
  impl->owner = g_bus_own_name_on_connection(
      impl->bus.get(), impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      reinterpret_cast<GBusNameAcquiredCallback>(on_name_acquired), nullptr, impl.get(), nullptr);
  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

const std::string& StatusNotifierItem::id() const { return impl_->options.id; }
uint64_t StatusNotifierItem::serial() const { return impl_->serial; }
const std::string& StatusNotifierItem::bus_name() const { return impl_->bus_name; }

void StatusNotifierItem::set_icon(const Image& image) {
  // Each setter stores the value and signals hosts, which then read the new value through
  // property().
  impl_->options.icon = image;
  impl_->emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
  impl_->options.tooltip = tooltip;
  impl_->emit("NewToolTip");
}

void StatusNotifierItem::set_title(const std::string& title) {
  impl_->options.title = title;
  impl_->emit("NewTitle");
}

void StatusNotifierItem::set_visible(bool visible) {
  impl_->visible = visible;
  // Only NewStatus carries a value, the new status; the other change signals carry none.
  impl_->emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void StatusNotifierItem::set_menu_on_left_click(bool on_left) {
  // No signal is sent: hosts read ItemIsMenu when they ask, and Activate checks the flag at the
  // time of the call.
  impl_->options.menu_on_left_click = on_left;
}

void StatusNotifierItem::set_menu_root(DbusmenuMenuitem* root) {
  GObjectPtr<DbusmenuMenuitem> none;
  // A null root is served as an empty root, so the icon shows no menu.
  if (!root) {
    none = adopt_gobject(dbusmenu_menuitem_new());
    root = none.get();
  }
  dbusmenu_server_set_root(impl_->menu_server.get(), root);  // the server takes a reference
}

void StatusNotifierItem::restore_own_menu() { set_menu_root(impl_->own_root.get()); }

void StatusNotifierItem::set_click_handler(std::function<void(const TrayClick&)> handler) {
  // A new handler affects only clicks that have not yet been posted.
  impl_->on_click = std::move(handler);
}

}  // namespace webshell::gtk
