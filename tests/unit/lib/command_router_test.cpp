#include "command_router.hpp"

#include <gtest/gtest.h>

#include "program_test.hpp"

namespace {

using namespace veltora::testing;

std::string origin() { return std::string(veltora::kBuildSettings.service_origin); }

webshell::Caller desk_caller() {
  return {"borvak", webshell::CallingPage{false, origin() + "/app"}};
}

struct Call {
  bool taken;
  ReplyProbe probe;
};

Call route(FakeApp& app, const std::string& command, json args,
           webshell::Caller caller = desk_caller()) {
  Call c{false, {}};
  webshell::Invoke invoke{command, std::move(args), std::move(caller), c.probe.reply()};
  c.taken = veltora::command_router(app, invoke);
  return c;
}

TEST(ReadArgs, FollowsTheTypeRulesAndTheReadingOrder) {
  using enum veltora::ArgType;
  struct Case {
    const char* name;
    std::vector<veltora::ArgSpec> specs;
    json args;
    const char* refused_key;  // nullptr: accepted
    const char* why = "";
  };
  // clang-format off
  const Case cases[] = {
      {"text present", {{"url", Text}}, {{"url", "x"}}, nullptr},
      {"text missing", {{"url", Text}}, json::object(), "url", "missing field `url`"},
      {"text null", {{"url", Text}}, {{"url", nullptr}}, "url", "invalid type: null, expected a string"},
      {"text given a number", {{"url", Text}}, {{"url", 3}}, "url", "invalid type: integer `3`"},
      {"optional text absent", {{"text", OptionalText}}, json::object(), nullptr},
      {"optional text null", {{"text", OptionalText}}, {{"text", nullptr}}, nullptr},
      {"optional text a number", {{"text", OptionalText}}, {{"text", 1.5}}, "text",
       "invalid type: floating point `1.5`, expected a string"},
      {"number integer", {{"width", Number}}, {{"width", 10}}, nullptr},
      {"number fraction", {{"width", Number}}, {{"width", 20.5}}, nullptr},
      {"number as a string", {{"width", Number}}, {{"width", "10"}}, "width",
       "invalid type: string \"10\", expected f64"},
      {"number null", {{"width", Number}}, {{"width", nullptr}}, "width", "null"},
      {"texts empty", {{"headers", Texts}}, {{"headers", json::object()}}, nullptr},
      {"texts with a number member", {{"headers", Texts}}, {{"headers", {{"a", "b"}, {"c", 1}}}},
       "headers", "integer `1`"},
      {"texts an array", {{"headers", Texts}}, {{"headers", json::array()}}, "headers",
       "a sequence"},
      {"extra members ignored", {{"url", Text}}, {{"url", "x"}, {"other", 1}}, nullptr},
      {"first refused key in order", {{"kind", Text}, {"text", OptionalText}},
       {{"text", 5}}, "kind", "missing field `kind`"},
      {"snake case is another key", {{"themeJson", Text}}, {{"theme_json", "{}"}}, "themeJson"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = veltora::read_args("cmd", c.args, c.specs);
    if (!c.refused_key) {
      EXPECT_TRUE(result.ok()) << result.error().message;
      continue;
    }
    ASSERT_FALSE(result.ok());
    const std::string& message = result.error().message;
    EXPECT_NE(message.find("`" + std::string(c.refused_key) + "`"), std::string::npos) << message;
    EXPECT_NE(message.find("`cmd`"), std::string::npos) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
  }
}

TEST(ReadArgs, ReadsTheValues) {
  using enum veltora::ArgType;
  auto args = veltora::read_args(
      "c", {{"u", "x"}, {"n", 2.5}, {"h", {{"k", "v"}}}, {"o", nullptr}},
      {{"u", Text}, {"n", Number}, {"h", Texts}, {"o", OptionalText}, {"p", OptionalText}});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->text("u"), "x");
  EXPECT_EQ(args->number("n"), 2.5);
  EXPECT_EQ(args->texts("h").at("k"), "v");
  EXPECT_FALSE(args->optional_text("o").has_value());
  EXPECT_FALSE(args->optional_text("p").has_value());
}

TEST(CommandRouter, LeavesUnknownNamesToTheShell) {
  FakeApp app{program_context()};
  for (const char* name : {"ping", "HTTP_GET", "http_get ", "", "plugin:window|show"}) {
    SCOPED_TRACE(name);
    Call c = route(app, name, json::object());
    EXPECT_FALSE(c.taken);
    EXPECT_FALSE(c.probe.answered() && c.probe.ok());
  }
}

TEST(CommandRouter, TableHoldsEveryPageCommand) { EXPECT_EQ(veltora::command_table().size(), 15u); }

TEST(CommandRouter, RefusesPagesTheCapabilityDoesNotAdmit) {
  FakeApp app{program_context()};
  struct Case {
    const char* name;
    webshell::Caller caller;
  };
  const Case cases[] = {
      {"another origin in the desk window", {"borvak", {false, "https://elsewhere.example/app"}}},
      {"the service origin in an unlabelled window", {"", {false, origin() + "/app"}}},
      {"a label in another letter case", {"Borvak", {false, origin() + "/app"}}},
      {"an unknown window", {"popup", {true, "webshell://localhost/index.html"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& command : veltora::command_table()) {
      // Arguments that would be refused prove that none is read.
      Call r = route(app, std::string(command.name), {{"url", 1}, {"kind", 2}}, c.caller);
      ASSERT_TRUE(r.taken);
      ASSERT_TRUE(r.probe.wait());
      EXPECT_FALSE(r.probe.ok());
      EXPECT_EQ(r.probe.error(), "Command " + std::string(command.name) + " not allowed by ACL");
    }
  }
  EXPECT_FALSE(app.wait_posted(50));
}

TEST(CommandRouter, AdmitsTheProgramWindowsLocalAndRemote) {
  FakeApp app{program_context()};
  const webshell::Caller callers[] = {
      {"borvak", {false, origin() + "/app?x=1#y"}},
      {"orrabot_widget", {true, "webshell://localhost/widget.html"}},
      {"popover_content", {false, origin() + "/popover"}},
  };
  for (const auto& caller : callers) {
    SCOPED_TRACE(caller.window_label);
    Call r = route(app, "close_popover", json::object(), caller);
    ASSERT_TRUE(r.taken);
    ASSERT_TRUE(r.probe.wait());
    EXPECT_TRUE(r.probe.ok()) << r.probe.error();
  }
}

TEST(CommandRouter, RefusesArgumentsBeforeTheBodyRuns) {
  FakeApp app{program_context()};
  struct Case {
    const char* command;
    json args;
    const char* key;
    const char* message = nullptr;  // the whole text the page gets, where pinned
  };
  const Case cases[] = {
      {"resize_popover", {{"width", "10"}, {"height", 20}}, "width"},
      {"chat_push", {{"text", 5}}, "kind"},
      {"save_theme", {{"theme_json", "{}"}}, "themeJson"},
      {"http_post", {{"url", "http://a/"}, {"headers", {{"x", 1}}}, {"body", ""}}, "headers"},
      {"resize_window", {{"label", "orrabot_widget"}, {"width", 1}}, "height"},
      // Window control: a refused argument never reaches the desktop.
      {"os_focus_window", json::object(), "app",
       "invalid args `app` for command `os_focus_window`: missing field `app`"},
      {"os_focus_window", nullptr, "app",
       "invalid args `app` for command `os_focus_window`: missing field `app`"},
      {"os_focus_window",
       {{"app", nullptr}},
       "app",
       "invalid args `app` for command `os_focus_window`: invalid type: null, expected a string"},
      {"os_focus_window",
       {{"app", 3}},
       "app",
       "invalid args `app` for command `os_focus_window`: invalid type: integer `3`, expected a "
       "string"},
      {"os_focus_window",
       {{"app", "gedit"}, {"title", 5}},
       "title",
       "invalid args `title` for command `os_focus_window`: invalid type: integer `5`, expected a "
       "string"},
      {"os_place_window",
       {{"preset", 1}},
       "app",
       "invalid args `app` for command `os_place_window`: missing field `app`"},
      {"os_place_window",
       {{"app", "notepad"}},
       "preset",
       "invalid args `preset` for command `os_place_window`: missing field `preset`"},
      {"os_place_window",
       {{"app", "notepad"}, {"preset", {"top"}}},
       "preset",
       "invalid args `preset` for command `os_place_window`: invalid type: a sequence, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    Call r = route(app, c.command, c.args);
    ASSERT_TRUE(r.taken);
    ASSERT_TRUE(r.probe.wait());  // asynchronous ones answer from their task
    EXPECT_FALSE(r.probe.ok());
    EXPECT_NE(r.probe.error().find("`" + std::string(c.key) + "`"), std::string::npos)
        << r.probe.error();
    EXPECT_NE(r.probe.error().find(c.command), std::string::npos) << r.probe.error();
    if (c.message) {
      EXPECT_EQ(r.probe.error(), c.message);
    }
  }
}

TEST(CommandRouter, NeedsTheCallingWindowForPushToTalk) {
  FakeApp app{program_context()};
  Call r = route(app, "take_pending_ptt", json::object());  // borvak does not exist here
  ASSERT_TRUE(r.probe.wait());
  EXPECT_EQ(r.probe.error(), veltora::kNoCallingWindow);
}

}  // namespace
