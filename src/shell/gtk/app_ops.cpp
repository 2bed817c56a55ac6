// The app and event areas of the shell's own operations.

#include "shell_app.hpp"
#include "shell_op.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

constexpr char kShellVersion[] = "1.0.0";

// ---- app ----

Result<void> app_name(ShellApp& app, Invoke& in) {
  return answer(in, app.context().config.product_name);
}

Result<void> app_version(ShellApp& app, Invoke& in) {
  return answer(in, app.context().config.version);
}

Result<void> app_identifier(ShellApp& app, Invoke& in) {
  return answer(in, app.context().config.identifier);
}

Result<void> app_shell_version(ShellApp&, Invoke& in) { return answer(in, kShellVersion); }

// Null for an executable that no package carries.
Result<void> app_bundle_type(ShellApp& app, Invoke& in) {
  if (app.context().config.bundle_type == BundleType::Deb) return answer(in, "deb");
  return answer(in, nullptr);
}

// No application-level events exist on this desktop; registration is kept
// for pages that ask.
Result<void> app_register_listener(ShellApp&, Invoke& in) { return answer(in, nullptr); }

Result<void> app_remove_listener(ShellApp&, Invoke& in) { return answer(in, nullptr); }

// ---- event ----

Result<void> event_listen(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(const std::string event, a.text("event"));
  WEBSHELL_ASSIGN(const uint64_t id, a.id("handler"));
  WEBSHELL_ASSIGN(const auto caller, app.calling_document(in));
  WEBSHELL_TRY(app.add_listener(caller, event, id));
  return answer(in, id);
}

Result<void> event_unlisten(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(const std::string event, a.text("event"));
  WEBSHELL_ASSIGN(const uint64_t id, a.id("eventId"));
  if (auto caller = app.calling_document(in)) app.remove_listener(*caller, event, id);
  return answer(in, nullptr);
}

// The payload as the page sent it; emit writes it out once.
const json& payload_arg(const Invoke& in) {
  static const json kNone;
  auto it = in.args.find("payload");
  return it == in.args.end() ? kNone : *it;
}

Result<void> event_emit(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(const std::string event, OpArgs(in).text("event"));
  app.emit(event, payload_arg(in));
  return answer(in, nullptr);
}

Result<void> event_emit_to(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(const std::string target_label, a.text("target"));
  WEBSHELL_ASSIGN(const std::string event, a.text("event"));
  // A target that is not open hears nothing; that is not the sender's error.
  (void)app.emit_to(target_label, event, payload_arg(in));
  return answer(in, nullptr);
}

constexpr OpBinding kApp[] = {
    {"plugin:app|name", app_name},
    {"plugin:app|version", app_version},
    {"plugin:app|identifier", app_identifier},
    {"plugin:app|shell_version", app_shell_version},
    {"plugin:app|bundle_type", app_bundle_type},
    {"plugin:app|register_listener", app_register_listener},
    {"plugin:app|remove_listener", app_remove_listener},
};

constexpr OpBinding kEvent[] = {
    {"plugin:event|listen", event_listen},
    {"plugin:event|unlisten", event_unlisten},
    {"plugin:event|emit", event_emit},
    {"plugin:event|emit_to", event_emit_to},
};

}  // namespace

std::span<const OpBinding> app_operations() { return kApp; }
std::span<const OpBinding> event_operations() { return kEvent; }

}  // namespace webshell::gtk
