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

}  // namespace
