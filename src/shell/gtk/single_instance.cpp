// The application's identifier as a session-bus name, and the hand-over of
// a later start to its owner (org.freedesktop.Application, Activate only).

#include "single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "gobject_ptr.hpp"

namespace webshell::gtk {

namespace {

constexpr char kInterface[] = "org.freedesktop.Application";
// Only Activate is declared: GDBus refuses every other method and every
// other signature before our handler sees it.
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// RequestName's flag and answers, as the bus defines them.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1, kExists = 3, kAlreadyOwner = 4;

// The owner may leave between our questions; each try starts again.
constexpr int kTries = 3;
// How long the owner has to come forward: a few seconds, not GDBus's 25 s,
// for a start the user is looking at.
constexpr int kActivateTimeoutMs = 5000;

struct Owner {
  GObjectPtr<GDBusConnection> bus;
  std::function<void()> on_handover;
};
// Set once the name is ours; lives as long as the process.
Owner* g_owner = nullptr;

// A method of the bus itself, waited for. Null on an error, set in |error|.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply,
                  GErrorPtr& error) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(reply),
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
}

std::optional<guint32> first_u32(GVariant* reply) {
  if (!reply) return std::nullopt;
  guint32 value = 0;
  g_variant_get(reply, "(u)", &value);
  g_variant_unref(reply);
  return value;
}

// The errors that mean the owner left the bus while we asked.
bool owner_left(const GErrorPtr& error) {
  return error && error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
          error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_NO_REPLY);
}

void on_caller_user(GObject* bus, GAsyncResult* result, gpointer data) noexcept {
  // The invocation is answered exactly once, here; answering consumes it.
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  GErrorPtr error;
  std::optional<guint32> uid =
      first_u32(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (!uid || *uid != getuid()) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.AccessDenied", "not a process of this user");
    return;
  }
  try {
    if (g_owner && g_owner->on_handover) g_owner->on_handover();
  } catch (...) {
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_method_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char*,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer) noexcept {
  // The platform data is not read. The caller must be this user's: the bus
  // daemon knows each connection's user.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetConnectionUnixUser",
                         g_variant_new("(s)", sender ? sender : ""), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_caller_user, invocation);
}

// Asks the name's present owner, when it is a process of this user, to come
// forward. nullopt: the owner left meanwhile, ask for the name again.
std::optional<NameClaim> ask_owner(GDBusConnection* bus, const std::string& identifier,
                                   const std::string& path) {
  GErrorPtr error;
  GVariant* owner_reply =
      ask_bus(bus, "GetNameOwner", g_variant_new("(s)", identifier.c_str()), "(s)", error);
  if (!owner_reply) return owner_left(error) ? std::nullopt : std::optional(NameClaim::Alone);
  const char* owner_name = nullptr;
  g_variant_get(owner_reply, "(&s)", &owner_name);
  // A unique name is never given twice: the process checked is the one asked.
  const std::string owner(owner_name);
  g_variant_unref(owner_reply);

  std::optional<guint32> uid = first_u32(
      ask_bus(bus, "GetConnectionUnixUser", g_variant_new("(s)", owner.c_str()), "(u)", error));
  if (!uid) return owner_left(error) ? std::nullopt : std::optional(NameClaim::Alone);
  if (*uid != getuid()) return NameClaim::Alone;

  // Nothing of this start goes along: the platform data is empty.
  GVariant* done = g_dbus_connection_call_sync(
      bus, owner.c_str(), path.c_str(), kInterface, "Activate", g_variant_new("(a{sv})", nullptr),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivateTimeoutMs, nullptr, error.out());
  if (done) {
    g_variant_unref(done);
    return NameClaim::HandedOver;
  }
  // Still there but silent (stopped, hung): running beside it would put two
  // programs on one profile.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return NameClaim::Unanswered;
  return owner_left(error) ? std::nullopt : std::optional(NameClaim::Alone);
}

}  // namespace

NameClaim claim_session_name(const std::string& identifier, std::function<void()> on_handover) {
  if (!g_dbus_is_name(identifier.c_str()) || g_dbus_is_unique_name(identifier.c_str()))
    return NameClaim::Alone;
  std::string path = "/" + identifier;
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  if (!g_variant_is_object_path(path.c_str())) return NameClaim::Alone;

  GObjectPtr<GDBusConnection> bus =
      adopt_gobject(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return NameClaim::Alone;

  // The object is there before the name, so that no call finds the name
  // without it. Its calls are dispatched on this thread's main loop.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
  const guint registration = g_dbus_connection_register_object(
      bus.get(), path.c_str(), node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  if (!registration) return NameClaim::Alone;

  NameClaim claim = NameClaim::Alone;
  for (int i = 0; i < kTries; ++i) {
    GErrorPtr error;
    std::optional<guint32> answer =
        first_u32(ask_bus(bus.get(), "RequestName",
                          g_variant_new("(su)", identifier.c_str(), kDoNotQueue), "(u)", error));
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
      g_owner = new Owner{std::move(bus), std::move(on_handover)};
      return NameClaim::Owned;
    }
    if (answer != kExists) break;
    if (std::optional<NameClaim> asked = ask_owner(bus.get(), identifier, path)) {
      claim = *asked;
      break;
    }
  }
  g_dbus_connection_unregister_object(bus.get(), registration);
  return claim;
}

}  // namespace webshell::gtk
