#include "webshell/message.hpp"

namespace webshell {

using nlohmann::json;

Result<Message> parse_message(std::string_view text) {
  bool too_deep = false;
  // The parser itself keeps its levels on the heap; a level past the limit
  // is discarded as soon as it opens, so its contents are read but never
  // built.
  auto limit = [&too_deep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxMessageDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  json parsed;
  try {
    parsed = json::parse(text, limit);
  } catch (const std::exception& e) {
    return make_error(std::string("malformed message: ") + e.what());
  }
  if (too_deep) return make_error("malformed message: nested too deeply");
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return make_error("malformed message: a message is an object with a text member cmd");
  Message message{parsed["cmd"].get<std::string>(), json::object()};
  auto args = parsed.find("args");
  if (args != parsed.end() && !args->is_null()) {
    if (!args->is_object())
      return make_error("malformed message: the arguments of " + message.command +
                        " are not an object");
    message.args = std::move(*args);
  }
  return message;
}

}  // namespace webshell
