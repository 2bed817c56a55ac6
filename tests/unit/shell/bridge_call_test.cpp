#include <gtest/gtest.h>

#include "webshell/message.hpp"

namespace {

using webshell::CallingPage;

TEST(CallingPage, LocalOnlyWhenFrameAndViewShareTheShellOrigin) {
  struct Case {
    const char* name;
    const char* frame;
    const char* view;
    CallingPage expected;
  };
  // clang-format off
  const Case cases[] = {
      {"local page", "webshell://localhost/index.html", "webshell://localhost/index.html",
       {true, "webshell://localhost/index.html"}},
      {"local frame, other local document in the view", "webshell://localhost/widget.html",
       "webshell://localhost/index.html", {true, "webshell://localhost/widget.html"}},
      {"remote page", "https://app.example/desk?x=1#f", "https://app.example/desk?x=1#f",
       {false, "https://app.example/desk?x=1#f"}},
      {"remote address as the URL Standard writes it", "HTTPS://APP.example:443/desk",
       "https://app.example/desk", {false, "https://app.example/desk"}},
      {"remote frame, other path in the view", "https://app.example/a", "https://app.example/b",
       {false, "https://app.example/a"}},
      // Hostile: whatever the frame claims, it never borrows the view's rights.
      {"frame of another origin in a local view", "https://evil.example/",
       "webshell://localhost/index.html", {false, ""}},
      {"local frame in a remote view", "webshell://localhost/index.html",
       "https://app.example/desk", {false, ""}},
      {"frame of another origin in a remote view", "https://evil.example/x",
       "https://app.example/desk", {false, ""}},
      {"host that ends like the service's", "https://evil.app.example/", "https://app.example/",
       {false, ""}},
      {"host that begins like the service's", "https://app.example.evil.example/",
       "https://app.example/", {false, ""}},
      {"other port", "https://app.example:8443/", "https://app.example/", {false, ""}},
      {"other scheme", "http://app.example/", "https://app.example/", {false, ""}},
      {"about:blank in both", "about:blank", "about:blank", {false, ""}},
      {"about:blank frame in a local view", "about:blank", "webshell://localhost/index.html",
       {false, ""}},
      {"data: in both", "data:text/html,<p>x</p>", "data:text/html,<p>x</p>", {false, ""}},
      {"data: frame in a local view", "data:text/html,x", "webshell://localhost/index.html",
       {false, ""}},
      {"no frame address", "", "webshell://localhost/index.html", {false, ""}},
      {"nothing committed in the view", "webshell://localhost/index.html", "", {false, ""}},
      {"frame address that does not parse", "not a url", "webshell://localhost/index.html",
       {false, ""}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallingPage page = webshell::calling_page(c.frame, c.view);
    EXPECT_EQ(page.local, c.expected.local);
    EXPECT_EQ(page.url, c.expected.url);
  }
}

TEST(BridgeCall, ReadsCommandArgumentsAndCaller) {
  struct Case {
    const char* name;
    const char* text;
    const char* frame;
    const char* view;
    const char* label;
    const char* command;  // nullptr: refused
    const char* args;
    CallingPage page;
  };
  // clang-format off
  const Case cases[] = {
      {"local call with arguments", R"({"cmd":"plugin:window|show","args":{"a":[1]}})",
       "webshell://localhost/index.html", "webshell://localhost/index.html", "borvak",
       "plugin:window|show", R"({"a":[1]})", {true, "webshell://localhost/index.html"}},
      {"remote call, no arguments", R"({"cmd":"chat_push"})", "https://app.example/desk",
       "https://app.example/desk", "orrabot_widget", "chat_push", "{}",
       {false, "https://app.example/desk"}},
      {"call from a window a page opened", R"({"cmd":"x","args":null})", "https://app.example/",
       "https://app.example/", "", "x", "{}", {false, "https://app.example/"}},
      {"call stamped by another origin's frame", R"({"cmd":"x"})", "https://evil.example/",
       "webshell://localhost/index.html", "borvak", "x", "{}", {false, ""}},
      {"arguments not an object", R"({"cmd":"x","args":"a"})", "webshell://localhost/",
       "webshell://localhost/", "borvak", nullptr, nullptr, {}},
      {"not a message", "[]", "webshell://localhost/", "webshell://localhost/", "borvak", nullptr,
       nullptr, {}},
      {"empty text", "", "webshell://localhost/", "webshell://localhost/", "borvak", nullptr,
       nullptr, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = webshell::read_bridge_call(c.text, c.frame, c.view, c.label);
    ASSERT_EQ(bool(call), c.command != nullptr);
    if (!c.command) {
      EXPECT_EQ(call.error().message.rfind(webshell::kMalformedMessage, 0), 0u)
          << call.error().message;
      continue;
    }
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->args, nlohmann::json::parse(c.args));
    EXPECT_EQ(call->caller.window_label, c.label);
    EXPECT_EQ(call->caller.page.local, c.page.local);
    EXPECT_EQ(call->caller.page.url, c.page.url);
  }
}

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
    json expected = json::parse(c.expected);
    for (const auto& pointer : c.pointers)
      expected[json::json_pointer(pointer)] = json::binary(bytes);
    EXPECT_EQ(args, expected);
  }
}

}  // namespace
