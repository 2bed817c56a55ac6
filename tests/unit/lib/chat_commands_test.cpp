/*
 * Tests the chat commands over FakeApp: which window chat_window_label picks, how chat_push checks
 * its kind and text and sends a single event to the picked window, and the popover and
 * push-to-talk commands that answer without changing any window. Each case builds a fresh FakeApp
 * from program_context, so windows and emitted events never carry over from one case to the next.
 */
#include "chat_commands.hpp"

#include <gtest/gtest.h>

#include "program_test.hpp"

namespace {

using namespace veltora::testing;

// The popover beats the widget, which beats the desk. A hidden window still counts, because only
// its existence is checked.
TEST(ChatWindowLabel, PrefersPopoverThenWidgetThenDesk) {
  FakeApp app{program_context()};
  EXPECT_EQ(veltora::chat_window_label(app), std::nullopt);
  open_window(app, "borvak");
  EXPECT_EQ(veltora::chat_window_label(app), "borvak");
  open_window(app, "orrabot_widget");
  EXPECT_EQ(veltora::chat_window_label(app), "orrabot_widget");
  ASSERT_TRUE(app.window_do("orrabot_widget", webshell::WindowOp::Hide).ok());
  EXPECT_EQ(veltora::chat_window_label(app), "orrabot_widget");  // hidden still exists
  open_window(app, "popover_content");
  EXPECT_EQ(veltora::chat_window_label(app), "popover_content");
}

TEST(ChatPush, ChecksKindAndTextThenEmitsToTheChatWindow) {
  struct Case {
    const char* name;
    json args;
    const char* error;  // nullptr: success
    const char* payload = nullptr;
  };
  // Text is kept untrimmed, but text that is empty once trimmed, including no-break and
  // ideographic spaces or a null, is refused. The kind must match in lower case and is checked
  // before the text. The expected payloads list keys sorted, as dump prints them.
  const Case cases[] = {
      {"open without text",
       {{"kind", "open"}},
       nullptr,
       R"({"extra":"","kind":"open","text":"","win":"orrabot_widget"})"},
      {"say keeps the untrimmed text",
       {{"kind", "say"}, {"text", " bonjour"}},
       nullptr,
       R"({"extra":"","kind":"say","text":" bonjour","win":"orrabot_widget"})"},
      {"explain with extra",
       {{"kind", "explain"}, {"text", "x"}, {"extra", "ctx"}},
       nullptr,
       R"({"extra":"ctx","kind":"explain","text":"x","win":"orrabot_widget"})"},
      {"blanks and a tab", {{"kind", "say"}, {"text", "  \t"}}, "message vide"},
      {"no-break and ideographic spaces",
       {{"kind", "prefill"}, {"text", "\u00a0\u3000"}},
       "message vide"},
      {"prefill without text", {{"kind", "prefill"}, {"text", nullptr}}, "message vide"},
      {"kind in capitals", {{"kind", "SAY"}, {"text", "x"}}, "type inconnu : SAY"},
      {"unknown kind tested before the text",
       {{"kind", "shout"}, {"text", " "}},
       "type inconnu : shout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app{program_context()};
    open_window(app, "borvak");
    open_window(app, "orrabot_widget");
    Answer a = call(app, "chat_push", c.args);
    // A failure answers with the message text and must emit no event.
    if (c.error) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, c.error);
      EXPECT_TRUE(app.emitted.empty());
      continue;
    }
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, nullptr);
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].target, "orrabot_widget");
    EXPECT_EQ(app.emitted[0].event, "borvak-say");
    EXPECT_EQ(app.emitted[0].payload.dump(), c.payload);
  }
}

// With only the desk open, the event goes to the desk and the payload's win field names it.
TEST(ChatPush, FallsBackToTheDeskThenFails) {
  FakeApp app{program_context()};
  open_window(app, "borvak");
  Answer a = call(app, "chat_push", {{"kind", "open"}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(app.emitted.at(0).target, "borvak");
  EXPECT_EQ(app.emitted.at(0).payload["win"], "borvak");

  FakeApp empty{program_context()};
  // Admission needs only the label; the window itself is gone.
  Answer none = call(empty, "chat_push", {{"kind", "open"}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "aucune fenêtre ne porte le chat");
}

// Every answer is null or false, and the desk width is compared before and after to show that the
// resize request changed nothing.
TEST(PopoverAndPushToTalk, AnswerWithoutChangingAnything) {
  FakeApp app{program_context()};
  open_window(app, "borvak");
  open_window(app, "orrabot_widget");
  auto before = app.windows.at("borvak").size.width;
  EXPECT_EQ(call(app, "close_popover", {{"any", 1}}).value, nullptr);
  EXPECT_EQ(call(app, "resize_popover", {{"width", 300}, {"height", 200}}).value, nullptr);
  EXPECT_EQ(call(app, "resize_popover", {{"width", 10}, {"height", 20.5}}).value, nullptr);
  EXPECT_EQ(app.windows.at("borvak").size.width, before);
  EXPECT_EQ(call(app, "take_pending_ptt", json::object(), "orrabot_widget").value, false);
  EXPECT_EQ(call(app, "take_pending_ptt", json::object(), "borvak").value, false);
}

}  // namespace
