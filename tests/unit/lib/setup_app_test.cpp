/*
 * Tests three pieces of the startup code. unix_seconds gives whole seconds since the epoch and
 * returns 0 for earlier times. widget_page_url joins an origin, the assets path, the page name and
 * a t parameter. setup_app opens the borvak and orrabot_widget windows and handles each one's
 * page-process loss differently.
 */
#include "setup_app.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/fake_app.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(WidgetPageUrl, TimeIsWholeSecondsSinceTheEpoch) {
  struct Case {
    const char* name;
    system_clock::time_point when;
    // Unsigned, so any time before the epoch has to map to 0 rather than to a negative value.
    uint64_t t;
  };
  const Case cases[] = {
      {"the epoch", system_clock::time_point{}, 0},
      {"59.9 s drops the fraction", system_clock::time_point{milliseconds(59900)}, 59},
      {"a day in 1969", system_clock::time_point{} - std::chrono::hours(24 * 200), 0},
      {"just before the epoch", system_clock::time_point{} - milliseconds(1), 0},
      {"2026-12-16", system_clock::time_point{std::chrono::seconds(1797379200)}, 1797379200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veltora::unix_seconds(c.when), c.t);
  }
}

TEST(WidgetPageUrl, IsTheWidgetPageUnderAssetsWithT) {
  // The origin is used as given, and the page name is placed under /assets/borvak/.
  EXPECT_EQ(veltora::widget_page_url("https://app.veltora.example", "orrabot-shell.html", 59),
            "https://app.veltora.example/assets/borvak/orrabot-shell.html?t=59");
  EXPECT_EQ(veltora::widget_page_url("http://127.0.0.1:18765", "w.html", 0),
            "http://127.0.0.1:18765/assets/borvak/w.html?t=0");
}

// When the widget's page has lost its web process, it comes back with the
// chat closed: its window goes back to 68 x 68 around its bottom-left
// corner, not resizable. The desk window reloads where it was.
TEST(SetupApp, WindowsComeBackAfterTheirWebProcessEnds) {
  // The widget's position and size just before its page process ends, and the position expected
  // once it has shrunk.
  struct Case {
    const char* name;
    webshell::LogicalPosition at;
    webshell::LogicalSize size;
    webshell::LogicalPosition want;
  };
  // The bottom edge stays where it was: 456 + 560 = 1016, so y becomes 1016 − 68 = 948. Likewise
  // 200 + 800 − 68 = 932. A widget already 68 tall keeps y = 988.
  const Case cases[] = {
      {"open", {24, 456}, {520, 560}, {24, 948}},
      {"open, made taller with the grip", {300, 200}, {700, 800}, {300, 932}},
      {"closed", {24, 988}, {68, 68}, {24, 988}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh shell for each case, so windows and handlers never carry over between cases.
    webshell::testing::FakeApp app;
    ASSERT_TRUE(veltora::setup_app(app).ok());
    // Only the widget is set to reload its first address when its page process is lost.
    EXPECT_FALSE(app.windows.at("borvak").options.reload_first_address);
    auto& widget = app.windows.at("orrabot_widget");
    EXPECT_TRUE(widget.options.reload_first_address);
    widget.position = c.at;
    widget.size = c.size;
    widget.resizable = true;
    // Focus changes alone must not move, resize or otherwise act on the widget.
    for (auto kind : {webshell::WindowEventKind::Focused, webshell::WindowEventKind::Unfocused})
      widget.handler(webshell::WindowEvent{kind});
    EXPECT_TRUE(widget.ops.empty());
    widget.handler(webshell::WindowEvent{webshell::WindowEventKind::PageProcessEnded});
    EXPECT_EQ(widget.position.x, c.want.x);
    EXPECT_EQ(widget.position.y, c.want.y);
    EXPECT_EQ(widget.size.width, 68);
    EXPECT_EQ(widget.size.height, 68);
    EXPECT_FALSE(widget.resizable);
    // Losing the desk window's page process neither exits the program nor records any operation on
    // that window.
    app.windows.at("borvak").handler(
        webshell::WindowEvent{webshell::WindowEventKind::PageProcessEnded});
    EXPECT_FALSE(app.exit_code);
    EXPECT_TRUE(app.windows.at("borvak").ops.empty());
  }
}

}  // namespace
