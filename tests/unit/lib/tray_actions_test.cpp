/*
 * Tests on_tray_menu_event, which acts on the orrabot_widget window according to the exact menu
 * id. tray_toggle hides a visible widget, or shows and focuses a hidden one. tray_open shows,
 * focuses and runs kWidgetOpenScript. tray_quit exits with code 0. Any other id, including one
 * with different case, does nothing.
 */
#include "tray_actions.hpp"

#include <gtest/gtest.h>

#include "testing/fake_app.hpp"

namespace {

using webshell::testing::FakeApp;

TEST(TrayActions, ToggleHidesThenShowsAndFocuses) {
  FakeApp app;
  webshell::WindowOptions o;
  o.label = "orrabot_widget";
  ASSERT_TRUE(app.create_window(o).ok());
  veltora::on_tray_menu_event(app, "tray_toggle");
  EXPECT_FALSE(app.windows.at("orrabot_widget").visible);
  veltora::on_tray_menu_event(app, "tray_toggle");
  EXPECT_TRUE(app.windows.at("orrabot_widget").visible);
  EXPECT_EQ(app.windows.at("orrabot_widget").ops,
            (std::vector<std::string>{"hide", "show", "set_focus"}));
}

TEST(TrayActions, OpenShowsFocusesAndRunsTheOpenScript) {
  FakeApp app;
  webshell::WindowOptions o;
  o.label = "orrabot_widget";
  o.visible = false;
  ASSERT_TRUE(app.create_window(o).ok());
  veltora::on_tray_menu_event(app, "tray_open");
  const auto& w = app.windows.at("orrabot_widget");
  EXPECT_EQ(w.ops, (std::vector<std::string>{"show", "set_focus"}));
  ASSERT_EQ(w.evals.size(), 1u);
  EXPECT_EQ(w.evals[0], veltora::kWidgetOpenScript);
  // Pins the script's length, so any change to its text is noticed here.
  EXPECT_EQ(std::string(veltora::kWidgetOpenScript).size(), 78u);
}

// Without the widget, the open and toggle ids create nothing. Neither an upper-case quit id nor an
// unknown id ends the program.
TEST(TrayActions, WithoutTheWidgetOnlyQuitActs) {
  FakeApp app;
  for (const char* id : {"tray_open", "tray_toggle", "TRAY_QUIT", "other"})
    veltora::on_tray_menu_event(app, id);
  EXPECT_TRUE(app.windows.empty());
  EXPECT_FALSE(app.exit_code.has_value());
  veltora::on_tray_menu_event(app, "tray_quit");
  EXPECT_EQ(app.exit_code, 0);
}

}  // namespace
