/*
 * Tests for the webview message layer. read_bridge_call parses a JSON text into a command and its
 * arguments, carrying the caller's window label, page and document id along unchanged.
 * attach_bytes writes binary payloads sent beside the text into null placeholders found by JSON
 * pointers. Every refusal's message starts with kMalformedMessage.
 */
#include <gtest/gtest.h>

#include "webshell/message.hpp"

namespace {

// Missing or null arguments become an empty object, while arguments of any other non-object type
// are refused.
TEST(BridgeCall, ReadsCommandArgumentsAndKeepsTheCaller) {
  struct Case {
    const char* name;
    const char* text;
    const char* command;  // nullptr: refused
    const char* args;
  };
  // clang-format off
  const Case cases[] = {
      {"call with arguments", R"({"cmd":"plugin:window|show","args":{"a":[1]}})",
       "plugin:window|show", R"({"a":[1]})"},
      {"no arguments", R"({"cmd":"chat_push"})", "chat_push", "{}"},
      {"null arguments", R"({"cmd":"x","args":null})", "x", "{}"},
      {"arguments not an object", R"({"cmd":"x","args":"a"})", nullptr, nullptr},
      {"not a message", "[]", nullptr, nullptr},
      {"empty text", "", nullptr, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    webshell::Caller caller{"borvak", {false, "https://app.example/desk"}, 42};
    auto call = webshell::read_bridge_call(c.text, caller);
    ASSERT_EQ(bool(call), c.command != nullptr);
    if (!c.command) {
      // rfind(prefix, 0) returns 0 only when the message begins with the prefix.
      EXPECT_EQ(call.error().message.rfind(webshell::kMalformedMessage, 0), 0u)
          << call.error().message;
      continue;
    }
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->args, nlohmann::json::parse(c.args));
    EXPECT_EQ(call->caller.window_label, "borvak");
    EXPECT_EQ(call->caller.page.url, "https://app.example/desk");
    EXPECT_EQ(call->caller.document, 42u);
  }
}

// A pointer must begin with '/' and must name an existing member whose value is null, and that
// member's parent must be an object. The whole document (the empty pointer) cannot be replaced,
// and a place named twice is refused. Bytes never overwrite text and never create a member.
TEST(BridgeCall, PutsBytesSentBesideTheTextInTheirPlace) {
  using nlohmann::json;
  const std::vector<uint8_t> bytes = {0, 1, 255};
  struct Case {
    const char* name;
    const char* args;
    std::vector<std::string> pointers;
    const char* expected;  // the arguments with "BYTES" for the bytes; null: refused
  };
  // clang-format off
  const Case cases[] = {
      {"file bytes", R"({"bytes":null})", {"/bytes"}, R"({"bytes":"BYTES"})"},
      {"pixels of an icon", R"({"icon":{"rgba":null,"width":1}})", {"/icon/rgba"},
       R"({"icon":{"rgba":"BYTES","width":1}})"},
      {"two members", R"({"rgba":null,"icon":null})", {"/rgba", "/icon"},
       R"({"rgba":"BYTES","icon":"BYTES"})"},
      {"no member", R"({"bytes":[1]})", {}, R"({"bytes":[1]})"},
      // Bytes never replace what the text holds, nor make a place of their own.
      {"a place the text fills", R"({"bytes":[1]})", {"/bytes"}, nullptr},
      {"a place the text lacks", R"({})", {"/bytes"}, nullptr},
      {"under a member that is no object", R"({"icon":null})", {"/icon/rgba"}, nullptr},
      {"the arguments themselves", R"({})", {""}, nullptr},
      {"not a pointer", R"({"bytes":null})", {"bytes"}, nullptr},
      {"the same place twice", R"({"bytes":null})", {"/bytes", "/bytes"}, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json args = json::parse(c.args);
    std::vector<webshell::ByteMember> members;
    for (const auto& pointer : c.pointers) members.push_back({pointer, bytes});
    auto attached = webshell::attach_bytes(args, std::move(members));
    ASSERT_EQ(attached.ok(), c.expected != nullptr);
    if (!c.expected) {
      EXPECT_EQ(attached.error().message.rfind(webshell::kMalformedMessage, 0), 0u)
          << attached.error().message;
      continue;
    }
    // The expected value is built by writing the same bytes as json::binary at each pointer, so
    // the comparison also checks the binary type and not just the values.
    json expected = json::parse(c.expected);
    for (const auto& pointer : c.pointers)
      expected[json::json_pointer(pointer)] = json::binary(bytes);
    EXPECT_EQ(args, expected);
  }
}

}  // namespace
