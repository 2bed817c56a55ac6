// The theme store, desk routing and window resizing against the in-memory
// shell and a scratch configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desk_routing.hpp"
#include "program_test.hpp"
#include "theme_store.hpp"

namespace {

using namespace veltora::testing;
namespace fs = std::filesystem;

// Each test gets its own configuration root under the temporary folder, named by process id and
// test name, and XDG_CONFIG_HOME points there, so the theme path resolves inside it.
class ThemeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("veltora-theme-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears anything left by an earlier run with the same process id and test
    // name.
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    ::chmod(root_.c_str(), 0755);
    fs::remove_all(root_);
  }
  fs::path file() const { return root_ / "borvak" / "theme.json"; }
  void write(const std::string& bytes) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  // Reads the theme file as raw bytes; a missing or unreadable file gives "".
  std::string read() const {
    std::string out;
    if (std::FILE* f = std::fopen(file().c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }
  fs::path root_;
  // The in-memory shell the calls go to; its posted tasks run only when run_posted is called.
  FakeApp app_{program_context()};
};

// The path is derived from the environment at each call, falling back to HOME/.config when
// XDG_CONFIG_HOME is unset.
TEST_F(ThemeStore, PathFollowsTheConfigFolderAtEachCall) {
  EXPECT_EQ(veltora::theme_file_path(), file().string());
  ::setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  EXPECT_EQ(veltora::theme_file_path(), "/elsewhere/borvak/theme.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(veltora::theme_file_path(), std::string(std::getenv("HOME")) + "/.config/borvak/theme.json");
}

// The size check guards the default literal. Load hands back the file's bytes unchanged, whether
// empty, led by a byte-order mark or not JSON; only a missing file or content that is not UTF-8
// brings the default.
TEST_F(ThemeStore, LoadAnswersTheFileOrTheDefault) {
  const std::string kDefault = R"({"shape":"helm","accent":"#F07840","theme":"light"})";
  ASSERT_EQ(kDefault.size(), 51u);
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string answer;
  };
  const Case cases[] = {
      {"no file", std::nullopt, kDefault},
      {"empty file", std::string(), ""},
      {"not UTF-8", std::string("{\"a\":\"\xff\"}"), kDefault},
      {"byte-order mark kept", std::string("\xEF\xBB\xBF{}"), "\xEF\xBB\xBF{}"},
      {"not JSON, unchanged", std::string("not json"), "not json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no theme folder at all.
    fs::remove_all(root_ / "borvak");
    if (c.file) write(*c.file);
    Answer a = call(app_, "load_theme", json::object());
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, c.answer);
  }
}

// Save answers null, writes the text byte for byte and announces it through a posted task, so
// nothing is emitted until run_posted. The event has no target and carries the saved text; load
// then returns it.
TEST_F(ThemeStore, SaveStoresAnnouncesAndComesBack) {
  for (const std::string& text : {std::string(R"({"shape":"compass","accent":"#123456","theme":"dark"})"),
                                 std::string(""), std::string("not json \u00e9")}) {
    SCOPED_TRACE(text);
    app_.emitted.clear();
    Answer a = call(app_, "save_theme", {{"themeJson", text}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(read(), text);
    app_.run_posted();
    ASSERT_EQ(app_.emitted.size(), 1u);
    EXPECT_EQ(app_.emitted[0].event, "borvak-theme-change");
    EXPECT_FALSE(app_.emitted[0].target.has_value());
    EXPECT_EQ(app_.emitted[0].payload, text);
    EXPECT_EQ(call(app_, "load_theme", json::object()).value, text);
  }
  // A deleted folder is made again.
  fs::remove_all(root_ / "borvak");
  // The deleted folder is created again, and a single entry in it afterwards shows that no
  // temporary file remains.
  EXPECT_TRUE(call(app_, "save_theme", {{"themeJson", "{}"}}).ok);
  EXPECT_EQ(read(), "{}");
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "borvak"), fs::directory_iterator()), 1);
}

// A file in place of the folder makes the save fail with the system's " (os error " text, and
// nothing is announced even after posted tasks run.
TEST_F(ThemeStore, SaveFailsWithTheSystemTextAndAnnouncesNothing) {
  // A file where the folder should be.
  std::ofstream(root_ / "borvak") << "in the way";
  Answer a = call(app_, "save_theme", {{"themeJson", "{}"}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.get<std::string>().find(" (os error "), std::string::npos) << a.value;
  app_.run_posted();
  EXPECT_TRUE(app_.emitted.empty());
}

// Leading slashes and "app/" segments are stripped repeatedly before filtering, so a leading space
// or dot blocks the stripping and is then dropped itself. Filtering keeps Unicode letters and
// numbers of every kind, "-", "_" and "/", and drops the rest, including quotes, line separators
// and invalid bytes.
TEST(SanitizeRoute, KeepsLettersDigitsAndThreeSigns) {
  struct Case {
    const char* route;
    const char* cleaned;
  };
  const Case cases[] = {
      {"/app/orders/A-17", "orders/A-17"},
      {"orders", "orders"},
      {"/app//app/orders", "orders"},
      {"//orders", "orders"},
      {"app/orders", "app/orders"},
      {" /app/orders", "/app/orders"},
      {"./orders", "/orders"},
      {"orders?x=1#y", "ordersx1y"},
      {"a'b\"c\\d\ne\u2028f\u2029g", "abcdefg"},
      {"Soci\u00e9t\u00e9_\u03a9\u0663", "Soci\u00e9t\u00e9_\u03a9\u0663"},
      {"\u2167 \u00bd", "\u2167\u00bd"},  // a Roman numeral letter, a vulgar fraction
      {"", ""},
      {"x\xff y", "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(veltora::clean_desk_route(c.route), c.cleaned);
  }
}

// Without the desk window the call fails. With it, the call answers at once while the script and
// the focus run as posted tasks: set_route gets the cleaned route, the fallback URL is "/app/"
// plus it, and the stray quote never reaches the script.
TEST(DeskRoute, PostsTheScriptThenTheFocus) {
  FakeApp app{program_context()};
  Answer none = call(app, "open_desk_route", {{"route", "orders"}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "desk window introuvable");

  open_window(app, "borvak");
  Answer a = call(app, "open_desk_route", {{"route", "/app/orders/A-17'"}});
  ASSERT_TRUE(a.ok);
  app.run_posted();
  const auto& desk = app.windows.at("borvak");
  ASSERT_EQ(desk.evals.size(), 1u);
  EXPECT_EQ(desk.evals[0],
            "try{ (window.frappe&&frappe.set_route)?frappe.set_route('orders/A-17'):"
            "(window.location.href='/app/orders/A-17'); }catch(e){ "
            "window.location.href='/app/orders/A-17'; }");
  EXPECT_EQ(desk.ops, std::vector<std::string>{"set_focus"});
}

// Labels compare exactly, so a differently cased label is not found; the fractional width is
// stored as given once posted tasks run.
TEST(ResizeWindow, SetsTheSizeOfTheLabelledWindow) {
  FakeApp app{program_context()};
  open_window(app, "orrabot_widget");
  Answer wrong = call(app, "resize_window", {{"label", "Orrabot_Widget"}, {"width", 520}, {"height", 560}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value, "window not found");
  Answer a = call(app, "resize_window", {{"label", "orrabot_widget"}, {"width", 520.5}, {"height", 560}});
  ASSERT_TRUE(a.ok);
  app.run_posted();
  EXPECT_EQ(app.windows.at("orrabot_widget").size.width, 520.5);
  EXPECT_EQ(app.windows.at("orrabot_widget").size.height, 560);
}

}  // namespace
