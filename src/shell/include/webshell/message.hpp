// The text of one bridge message, as a page's bridge sends it:
// {"cmd": name, "args": object or null}, and the call the shell reads out
// of it. Callable on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/authority.hpp"
#include "webshell/invoke.hpp"
#include "webshell/result.hpp"

namespace webshell {

// Levels of arrays and objects a message may nest, the message object
// itself being the first. Copying, dumping and comparing JSON recurse once
// per level, so nothing deeper is ever built.
inline constexpr int kMaxMessageDepth = 512;

// The refusal of a message whose envelope is not (text, document,
// address); every refusal of a message begins with it.
inline constexpr char kMalformedMessage[] = "malformed message";

struct Message {
  std::string command;
  nlohmann::json args;  // always an object
};

// The command and its arguments, or the refusal text, which begins with
// "malformed message".
Result<Message> parse_message(std::string_view text);

// One call as the shell reads it: the command and arguments from |text|,
// from |caller|, whom the shell determined.
struct BridgeCall {
  std::string command;
  nlohmann::json args;  // always an object
  Caller caller;
};

Result<BridgeCall> read_bridge_call(std::string_view text, Caller caller);

// Bytes a page's bridge sent beside the text rather than as an array of
// numbers in it: where they go in the arguments (a JSON pointer such as
// "/icon/rgba", where the text holds null) and the bytes.
struct ByteMember {
  std::string pointer;
  std::vector<uint8_t> bytes;
};

// Puts each member's bytes in its place in |args| as a binary value; a
// pointer to anything but a null the text holds makes the call malformed.
Result<void> attach_bytes(nlohmann::json& args, std::vector<ByteMember> members);

}  // namespace webshell
