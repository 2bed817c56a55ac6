#include "webshell/message.hpp"

namespace webshell {

using nlohmann::json;

namespace {

// The code unit of a "\uXXXX" escape at |i|, or -1.
int escape_at(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int value = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// JSON.stringify writes a lone surrogate as an escape, which the JSON
// reader refuses; WebKit makes such a string's UTF-8 with U+FFFD in its
// place, and so do we. The escape is rewritten in place (same length, so
// the reader's positions hold); pairs stay. Empty when there is none.
std::string without_lone_surrogates(std::string_view text) {
  std::string out;
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
    const int unit = escape_at(text, i);
    if (unit < 0) {
      i += 2;  // any other escape, "\\" included
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const int next = high ? escape_at(text, i + 6) : -1;
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      i += 12;
      continue;
    }
    if (high || (unit >= 0xDC00 && unit <= 0xDFFF)) {
      if (out.empty()) out = text;
      out.replace(i + 2, 4, "FFFD");
    }
    i += 6;
  }
  return out;
}

}  // namespace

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
  const std::string replaced = without_lone_surrogates(text);
  if (!replaced.empty()) text = replaced;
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

Result<BridgeCall> read_bridge_call(std::string_view text, Caller caller) {
  auto parsed = parse_message(text);
  if (!parsed) return parsed.error();
  return BridgeCall{std::move(parsed->command), std::move(parsed->args), std::move(caller)};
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
