// The text of one bridge message, as a page's bridge sends it:
// {"cmd": name, "args": object or null}. Callable on any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webshell/result.hpp"

namespace webshell {

// Levels of arrays and objects a message may nest, the message object
// itself being the first. Copying, dumping and comparing JSON recurse once
// per level, so nothing deeper is ever built.
inline constexpr int kMaxMessageDepth = 512;

struct Message {
  std::string command;
  nlohmann::json args;  // always an object
};

// The command and its arguments, or the refusal text, which begins with
// "malformed message".
Result<Message> parse_message(std::string_view text);

}  // namespace webshell
