#include "tray.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "gobject_ptr.hpp"

namespace webshell::gtk {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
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

std::atomic<int> g_item_count{0};

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// IconPixmap wants ARGB32 in network byte order.
GVariant* pixmap(const Image& image) {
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
  std::function<void(const std::string&)> on_item;
  GObjectPtr<GDBusConnection> bus;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint owner = 0;
  guint watch = 0;
  std::string bus_name;
  GObjectPtr<DbusmenuServer> menu_server;
  GObjectPtr<DbusmenuMenuitem> root;
  std::map<DbusmenuMenuitem*, std::string> item_ids;

  ~Impl() {
    if (watch) g_bus_unwatch_name(watch);
    if (owner) g_bus_unown_name(owner);
    if (registration && bus) g_dbus_connection_unregister_object(bus.get(), registration);
    for (auto& [item, _] : item_ids) g_signal_handlers_disconnect_by_data(item, this);
    if (node) g_dbus_node_info_unref(node);
  }
};

namespace {

using Impl = StatusNotifierItem::Impl;

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer) noexcept {
  // Clicks on the icon have no handler; the menu opens from ItemIsMenu.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                          const char* name, GError** error, Impl* self) noexcept {
  const TrayOptions& o = self->options;
  std::string p(name);
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(o.id.c_str());
  if (p == "Title") return g_variant_new_string(o.title.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
      p == "AttentionMovieName")
    return g_variant_new_string("");
  if (p == "IconPixmap") return pixmap(o.icon);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), o.tooltip.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(o.menu_on_left_click);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void register_with_watcher(Impl* self, const char* watcher_owner) {
  g_dbus_connection_call(self->bus.get(), watcher_owner, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", self->bus_name.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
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

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StatusNotifierItem::~StatusNotifierItem() = default;

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    const TrayOptions& options, std::function<void(const std::string&)> on_item) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->on_item = std::move(on_item);

  GError* error = nullptr;
  impl->bus = adopt_gobject(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!impl->bus) {
    std::string message = std::string("no session bus for the notification-area icon: ") +
                          (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message);
  }

  impl->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {
      on_method_call, reinterpret_cast<GDBusInterfaceGetPropertyFunc>(on_get_property), nullptr,
      {}};
  impl->registration = g_dbus_connection_register_object(
      impl->bus.get(), kItemPath, impl->node->interfaces[0], &vtable, impl.get(), nullptr,
      &error);
  if (!impl->registration) {
    std::string message = std::string("cannot export the notification-area icon: ") +
                          (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return make_error(message);
  }

  // The menu: a root with the items in order, nothing else.
  impl->root = adopt_gobject(dbusmenu_menuitem_new());
  for (const MenuItem& m : options.menu.items) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, m.text.c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, m.enabled);
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(on_item_activated), impl.get());
    impl->item_ids.emplace(item, m.id);
    dbusmenu_menuitem_child_append(impl->root.get(), item);  // the root takes a reference
    g_object_unref(item);
  }
  impl->menu_server = adopt_gobject(dbusmenu_server_new(kMenuPath));
  dbusmenu_server_set_root(impl->menu_server.get(), impl->root.get());

  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                   std::to_string(++g_item_count);
  impl->owner = g_bus_own_name_on_connection(
      impl->bus.get(), impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      reinterpret_cast<GBusNameAcquiredCallback>(on_name_acquired), nullptr, impl.get(),
      nullptr);
  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

}  // namespace webshell::gtk
