#include "webshell/message.hpp"

#include "webshell/url.hpp"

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

CallingPage calling_page(std::string_view frame_uri, std::string_view view_uri) {
  auto frame = Url::parse(frame_uri);
  auto view = Url::parse(view_uri);
  if (!frame || !view || frame->origin() != view->origin() || frame->origin() == "null")
    return CallingPage{false, ""};
  if (frame->origin() == kShellOrigin) return CallingPage{true, frame->href()};
  return CallingPage{false, frame->href()};
}

Result<BridgeCall> read_bridge_call(std::string_view text, std::string_view frame_uri,
                                    std::string_view view_uri, std::string window_label) {
  auto parsed = parse_message(text);
  if (!parsed) return parsed.error();
  return BridgeCall{std::move(parsed->command), std::move(parsed->args),
                    Caller{std::move(window_label), calling_page(frame_uri, view_uri)}};
}

Result<void> attach_bytes(json& args, std::vector<ByteMember> members) {
  for (auto& member : members) {
    try {
      const json::json_pointer at(member.pointer);
      if (at.empty() || !args.contains(at) || !args.at(at).is_null())
        return make_error("malformed message: no place for the bytes at " + member.pointer);
      args.at(at) = json::binary(std::move(member.bytes));
    } catch (const json::exception&) {
      return make_error("malformed message: no place for the bytes at " + member.pointer);
    }
  }
  return {};
}

}  // namespace webshell
