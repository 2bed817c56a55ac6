#include "shell_ops.hpp"

#include <string_view>
#include <unordered_map>

namespace webshell::gtk {
namespace {

using nlohmann::json;

// Argument errors name the operation and the key, as the program's own
// commands do.
struct ArgError {
  std::string message;
};

std::string invalid_args(const std::string& key, const std::string& op, const std::string& why) {
  return "invalid args `" + key + "` for command `" + op + "`: " + why;
}

const json& require(const Invoke& in, const char* key) {
  auto it = in.args.find(key);
  if (it == in.args.end() || it->is_null())
    throw ArgError{invalid_args(key, in.command, std::string("missing field `") + key + "`")};
  return *it;
}

std::string text_arg(const Invoke& in, const char* key) {
  const json& v = require(in, key);
  if (!v.is_string())
    throw ArgError{invalid_args(key, in.command,
                                std::string("invalid type: ") + v.type_name() + ", expected a string")};
  return v.get<std::string>();
}

uint64_t id_arg(const Invoke& in, const char* key) {
  const json& v = require(in, key);
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
    throw ArgError{invalid_args(key, in.command,
                                std::string("invalid type: ") + v.type_name() + ", expected u64")};
  return v.get<uint64_t>();
}

using Op = void (*)(ShellApp&, Invoke&);

WebKitWebView* caller_view(ShellApp& app, const Invoke& in) {
  return app.view_of(in.caller.window_label);
}

void event_listen(ShellApp& app, Invoke& in) {
  std::string event = text_arg(in, "event");
  uint64_t id = id_arg(in, "handler");
  WebKitWebView* view = caller_view(app, in);
  if (!view) return in.reply.reject(kWindowNotFound);
  app.add_listener(view, event, id);
  in.reply.resolve(id);
}

void event_unlisten(ShellApp& app, Invoke& in) {
  std::string event = text_arg(in, "event");
  uint64_t id = id_arg(in, "eventId");
  if (WebKitWebView* view = caller_view(app, in)) app.remove_listener(view, event, id);
  in.reply.resolve(nullptr);
}

json payload_arg(const Invoke& in) {
  auto it = in.args.find("payload");
  return it == in.args.end() ? json(nullptr) : *it;
}

void event_emit(ShellApp& app, Invoke& in) {
  std::string event = text_arg(in, "event");
  app.emit(event, payload_arg(in));
  in.reply.resolve(nullptr);
}

void event_emit_to(ShellApp& app, Invoke& in) {
  std::string target = text_arg(in, "target");
  std::string event = text_arg(in, "event");
  // A target that is not open hears nothing; that is not the sender's error.
  (void)app.emit_to(target, event, payload_arg(in));
  in.reply.resolve(nullptr);
}

const std::unordered_map<std::string_view, Op>& operations() {
  static const std::unordered_map<std::string_view, Op> table = {
      {"plugin:event|listen", event_listen},
      {"plugin:event|unlisten", event_unlisten},
      {"plugin:event|emit", event_emit},
      {"plugin:event|emit_to", event_emit_to},
  };
  return table;
}

}  // namespace

void run_shell_op(ShellApp& app, Invoke& in) {
  auto it = operations().find(in.command);
  if (it == operations().end()) {
    in.reply.reject(in.command + " is not available in this build");
    return;
  }
  try {
    it->second(app, in);
  } catch (const ArgError& e) {
    in.reply.reject(e.message);
  } catch (const std::exception& e) {
    in.reply.reject(e.what());
  }
}

}  // namespace webshell::gtk
