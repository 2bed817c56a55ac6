#include "tray.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "dbus_menus.hpp"
#include "gobject_ptr.hpp"

namespace webshell::gtk {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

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

std::atomic<uint64_t> g_item_count{0};

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// IconPixmap wants ARGB32 in network byte order.
GVariant* pixmap(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != size_t{image.width} * image.height * 4)
    return empty_pixmaps();
  std::vector<uint8_t> argb(image.rgba.size());
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* entry = g_variant_new("(ii@ay)", static_cast<int>(image.width),
                                  static_cast<int>(image.height), bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &entry, 1);
}

}  // namespace

struct StatusNotifierItem::Impl {
  TrayOptions options;
  bool visible = true;
  uint64_t serial = 0;
  std::function<void(const std::string&)> on_item;
  std::function<void(const TrayClick&)> on_click;
  GObjectPtr<GDBusConnection> bus;
  guint owner = 0;
  guint watch = 0;
  std::string bus_name;
  std::string menu_path;
  GObjectPtr<DbusmenuServer> menu_server;
  GObjectPtr<DbusmenuMenuitem> own_root;
  std::map<DbusmenuMenuitem*, std::string> item_ids;

  ~Impl();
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
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::vector<Impl*> items;  // oldest first
};

Items& items() {
  static Items all;
  return all;
}

Impl* item_for(GDBusMethodInvocation* invocation) {
  const char* destination =
      g_dbus_message_get_destination(g_dbus_method_invocation_get_message(invocation));
  for (Impl* item : items().items)
    if (destination && item->bus_name == destination) return item;
  // Sent to the connection's unique name: the oldest item answers.
  return items().items.empty() ? nullptr : items().items.front();
}

GVariant* property(const Impl* self, const std::string& p) {
  const TrayOptions& o = self->options;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(o.id.c_str());
  if (p == "Title") return g_variant_new_string(o.title.c_str());
  if (p == "Status") return g_variant_new_string(self->visible ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
      p == "AttentionMovieName")
    return g_variant_new_string("");
  if (p == "IconPixmap") return pixmap(o.icon);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), o.tooltip.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(o.menu_on_left_click);
  if (p == "Menu") return g_variant_new_object_path(self->menu_path.c_str());
  return nullptr;
}

void answer_properties(Impl* self, const char* method, GVariant* params,
                       GDBusMethodInvocation* invocation) {
  if (g_strcmp0(method, "Get") == 0) {
    const char* name = nullptr;
    g_variant_get(params, "(&s&s)", nullptr, &name);
    if (GVariant* value = property(self, name))
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    return g_dbus_method_invocation_return_error(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  }
  if (g_strcmp0(method, "GetAll") == 0) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    for (GDBusPropertyInfo** p = items().node->interfaces[0]->properties; *p; ++p)
      if (GVariant* value = property(self, (*p)->name))
        g_variant_builder_add(&all, "{sv}", (*p)->name, value);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY,
                                        "the item's properties are read-only");
}

void on_method_call(GDBusConnection*, const char*, const char*, const char* interface,
                    const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                    gpointer) noexcept {
  Impl* self = item_for(invocation);
  if (!self)
    return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                 G_DBUS_ERROR_UNKNOWN_OBJECT, "no such item");
  if (g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0)
    return answer_properties(self, method, params, invocation);
  const char* button = g_strcmp0(method, "Activate") == 0            ? "Left"
                       : g_strcmp0(method, "SecondaryActivate") == 0 ? "Middle"
                       : g_strcmp0(method, "ContextMenu") == 0       ? "Right"
                                                                     : nullptr;
  if (button && self->on_click) {
    TrayClick click{button, 0, 0};
    g_variant_get(params, "(ii)", &click.x, &click.y);
    // Delivered from the loop once this call has been answered.
    auto on_click = self->on_click;
    App::post([on_click, click](App&) { on_click(click); });
  }
  // Without a handler clicks do nothing; the menu opens from ItemIsMenu.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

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

void register_with_watcher(Impl* self, const char* watcher_owner) {
  g_dbus_connection_call(self->bus.get(), watcher_owner, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", self->bus_name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, Impl* self) noexcept {
  register_with_watcher(self, owner);
}

void on_name_acquired(GDBusConnection* bus, const char*, Impl* self) noexcept {
  if (self->watch) return;
  // Registers now if a watcher is there, and again whenever one appears.
  self->watch = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      reinterpret_cast<GBusNameAppearedCallback>(on_watcher_appeared), nullptr, self, nullptr);
}

void on_item_activated(DbusmenuMenuitem* item, guint, Impl* self) noexcept {
  auto it = self->item_ids.find(item);
  if (it == self->item_ids.end() || !self->on_item) return;
  // Delivered from the loop once the menu's D-Bus call has been answered.
  auto on_item = self->on_item;
  App::post([on_item, id = it->second](App&) { on_item(id); });
}

}  // namespace

StatusNotifierItem::Impl::~Impl() {
  if (watch) g_bus_unwatch_name(watch);
  if (owner) g_bus_unown_name(owner);
  Items& all = items();
  std::erase(all.items, this);
  if (all.items.empty() && all.registration && bus) {
    g_dbus_connection_unregister_object(bus.get(), all.registration);
    all.registration = 0;
  }
  for (auto& [item, _] : item_ids) g_signal_handlers_disconnect_by_data(item, this);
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
  if (impl->serial > 1) impl->menu_path += "/" + std::to_string(impl->serial);
  impl->menu_server = adopt_gobject(dbusmenu_server_new(impl->menu_path.c_str()));
  dbusmenu_server_set_root(impl->menu_server.get(), impl->own_root.get());

  impl->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(impl->serial);
  impl->owner = g_bus_own_name_on_connection(
      impl->bus.get(), impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      reinterpret_cast<GBusNameAcquiredCallback>(on_name_acquired), nullptr, impl.get(), nullptr);
  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

const std::string& StatusNotifierItem::id() const { return impl_->options.id; }
uint64_t StatusNotifierItem::serial() const { return impl_->serial; }
const std::string& StatusNotifierItem::bus_name() const { return impl_->bus_name; }

void StatusNotifierItem::set_icon(const Image& image) {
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
  impl_->emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void StatusNotifierItem::set_menu_on_left_click(bool on_left) {
  impl_->options.menu_on_left_click = on_left;
}

void StatusNotifierItem::set_menu_root(DbusmenuMenuitem* root) {
  GObjectPtr<DbusmenuMenuitem> none;
  if (!root) {
    none = adopt_gobject(dbusmenu_menuitem_new());
    root = none.get();
  }
  dbusmenu_server_set_root(impl_->menu_server.get(), root);  // the server takes a reference
}

void StatusNotifierItem::restore_own_menu() { set_menu_root(impl_->own_root.get()); }

void StatusNotifierItem::set_click_handler(std::function<void(const TrayClick&)> handler) {
  impl_->on_click = std::move(handler);
}

}  // namespace webshell::gtk
