// The theme store, desk routing and window resizing against the in-memory
// shell and a scratch configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desk_routing.hpp"
#include "program_test.hpp"
#include "theme_store.hpp"

namespace {

using namespace veltora::testing;
namespace fs = std::filesystem;

// Fixture giving each test its own scratch configuration folder, with XDG_CONFIG_HOME pointed at
// it so the theme commands read and write only there.
class ThemeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep the folder apart from other tests and from parallel runs
    // of the same binary.
    root_ = fs::temp_directory_path() /
            ("veltora-theme-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that stopped before TearDown, so every test starts
    // from an empty folder.
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  // The root's mode is reset before removal so remove_all can walk it even if a test changed it.
  void TearDown() override {
    ::chmod(root_.c_str(), 0755);
    fs::remove_all(root_);
  }
  // The path the tests expect for the theme file. It matches the program's own path only while
  // XDG_CONFIG_HOME still names root_.
  fs::path file() const { return root_ / "borvak" / "theme.json"; }
  // Makes the borvak folder if needed and writes the bytes exactly as given, with no newline
  // translation.
  void write(const std::string& bytes) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  // Returns the file's whole contents, or an empty string if it cannot be opened, so a missing
  // file and an empty one read alike.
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
  // Built from program_context so commands sent through call() carry the program's authority.
  FakeApp app_{program_context()};
};

// The path is worked out from the environment at each call: under XDG_CONFIG_HOME when it is set,
// otherwise under $HOME/.config.
TEST_F(ThemeStore, PathFollowsTheConfigFolderAtEachCall) {
  EXPECT_EQ(veltora::theme_file_path(), file().string());
  ::setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  EXPECT_EQ(veltora::theme_file_path(), "/elsewhere/borvak/theme.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(veltora::theme_file_path(),
            std::string(std::getenv("HOME")) + "/.config/borvak/theme.json");
}

// Load returns the file's bytes unparsed when it can read them as UTF-8: empty, non-JSON and
// byte-order-marked texts come back as stored. Anything it cannot read as a whole regular file, or
// text that is not valid UTF-8, gives the default.
TEST_F(ThemeStore, LoadAnswersTheFileOrTheDefault) {
  const std::string kDefault = R"({"shape":"helm","accent":"#F07840","theme":"light"})";
  // Pins the default literal, so an accidental edit to it fails here rather than in every case
  // below.
  ASSERT_EQ(kDefault.size(), 51u);
  // Something other than a whole regular file where the theme file is.
  using Make = void (*)(const fs::path&);
  // Each case gives the optional file contents, the expected answer, an optional step that
  // replaces or alters the file, and whether the case only works without root.
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string answer;
    Make make = nullptr;  // run after |file| is written
    bool needs_non_root = false;
  };
  const Case cases[] = {
      {"no file", std::nullopt, kDefault},
      {"valid file", std::string(R"({"shape":"compass"})"), R"({"shape":"compass"})"},
      {"empty file", std::string(), ""},
      {"not UTF-8", std::string("{\"a\":\"\xff\"}"), kDefault},
      {"byte-order mark kept", std::string("\xEF\xBB\xBF{}"), "\xEF\xBB\xBF{}"},
      {"not JSON, unchanged", std::string("not json"), "not json"},
      {"a folder", std::nullopt, kDefault, [](const fs::path& p) { fs::create_directories(p); }},
      {"a device", std::nullopt, kDefault,
       [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      // Opens as a regular file and fails on the first read (EIO).
      {"a read error", std::nullopt, kDefault,
       [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }},
      {"no read permission", std::string("{}"), kDefault,
       [](const fs::path& p) { ::chmod(p.c_str(), 0); }, true},
      // Opening it blocking would wait for a writer for ever (last, as a
      // hang ends the loop).
      {"a FIFO", std::nullopt, kDefault,
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  // Every case rebuilds the borvak folder from nothing, so no file or special node carries over
  // from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root reads whatever the permissions say.
    if (c.needs_non_root && ::geteuid() == 0) continue;
    fs::remove_all(root_ / "borvak");
    fs::create_directories(file().parent_path());
    if (c.file) write(*c.file);
    if (c.make) c.make(file());
    // Load takes no arguments, so an empty object is passed.
    Answer a = call(app_, "load_theme", json::object());
    // Every case is a success. Unreadable files fall back to the default rather than producing an
    // error answer.
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, c.answer);
  }
}

// Save writes the exact text, even an empty one or one that is not JSON. It answers null,
// broadcasts one event carrying the text, and the next load returns that text.
TEST_F(ThemeStore, SaveStoresAnnouncesAndComesBack) {
  for (const std::string& text :
       {std::string(R"({"shape":"compass","accent":"#123456","theme":"dark"})"), std::string(""),
        std::string("not json \u00e9")}) {
    SCOPED_TRACE(text);
    // Cleared so each round counts only the event from its own save.
    app_.emitted.clear();
    Answer a = call(app_, "save_theme", {{"themeJson", text}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(read(), text);
    // The event is checked only after the posted tasks have run.
    app_.run_posted();
    ASSERT_EQ(app_.emitted.size(), 1u);
    EXPECT_EQ(app_.emitted[0].event, "borvak-theme-change");
    // No target means the event is addressed to no particular window.
    EXPECT_FALSE(app_.emitted[0].target.has_value());
    EXPECT_EQ(app_.emitted[0].payload, text);
    EXPECT_EQ(call(app_, "load_theme", json::object()).value, text);
  }
  // A deleted folder is made again.
  fs::remove_all(root_ / "borvak");
  // Save recreates the borvak folder when it has been deleted.
  EXPECT_TRUE(call(app_, "save_theme", {{"themeJson", "{}"}}).ok);
  EXPECT_EQ(read(), "{}");
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "borvak"), fs::directory_iterator()), 1);
}

// Two forked processes each save their own text 300 times while this process loads in a loop. Each
// load and the final file must equal one text exactly. A save that wrote into the live file could
// fail this.
TEST_F(ThemeStore, TwoProgramsSavingAtOnceLeaveOneWholeText) {
  // Of different lengths, so that a mixed write cannot pass for either.
  const std::string texts[] = {R"({"shape":"helm","accent":")" + std::string(3000, 'a') + R"("})",
                               R"({"shape":"compass"})"};
  constexpr int kSaves = 300;
  // Seeded with one of the texts. A load before the first save would otherwise return the default,
  // which would count as mixed.
  write(texts[1]);
  pid_t children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = ::fork();
    ASSERT_NE(children[i], -1);
    // Child branch: it runs save_theme directly in a loop and reports through its exit status.
    if (children[i] == 0) {
      // The body itself: the router's workers do not survive a fork.
      auto args = veltora::read_args("save_theme", {{"themeJson", texts[i]}},
                                     {{"themeJson", veltora::ArgType::Text}});
      // The same caller call() uses: the borvak window on a service page.
      const webshell::Caller caller{"borvak", {false, service_page()}};
      int failed = 0;
      for (int k = 0; k < kSaves; ++k)
        if (!veltora::save_theme({nullptr, *args, caller})) ++failed;
      ::_exit(failed == 0 ? 0 : 1);
    }
  }
  // Loads meanwhile see one text or the other, whole.
  const webshell::Caller caller{"borvak", {false, service_page()}};
  // Load needs no arguments, so an empty Args is enough.
  const veltora::Args no_args;
  int running = 2;
  int mixed = 0;
  // Loads run continuously, and WNOHANG lets the loop check for finished children between loads
  // without blocking.
  while (running > 0) {
    auto loaded = veltora::load_theme({nullptr, no_args, caller});
    ASSERT_TRUE(loaded.ok());
    if (*loaded != texts[0] && *loaded != texts[1]) ++mixed;
    for (pid_t& child : children) {
      int status = 0;
      // A reaped child is set to 0 so it is neither waited on nor counted twice.
      if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
        child = 0;
        --running;
      }
    }
  }
  EXPECT_EQ(mixed, 0);
  const std::string last = read();
  EXPECT_TRUE(last == texts[0] || last == texts[1]) << last.size() << " bytes";
  // A single entry in the folder shows that neither process left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "borvak"), fs::directory_iterator()), 1);
}

// When a regular file blocks the borvak folder, save fails with a message containing " (os error "
// and broadcasts nothing.
TEST_F(ThemeStore, SaveFailsWithTheSystemTextAndAnnouncesNothing) {
  // A file where the folder should be.
  std::ofstream(root_ / "borvak") << "in the way";
  Answer a = call(app_, "save_theme", {{"themeJson", "{}"}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.get<std::string>().find(" (os error "), std::string::npos) << a.value;
  // Posted tasks are run so that a queued event, if there were one, would show up in emitted.
  app_.run_posted();
  EXPECT_TRUE(app_.emitted.empty());
}

// Leading slashes and "/app" segments are removed from the raw text before characters are
// filtered. That is why " /app/orders" keeps its slash: the space hides the prefix and is dropped
// only afterwards. Unicode letters and digits are kept, and invalid bytes are dropped.
TEST(SanitizeRoute, KeepsLettersDigitsDashSlashAndUnderscore) {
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

// Without a borvak window the command fails with a fixed message. With one, it posts a script
// built from the cleaned route, then a focus. The quote in the route is cleaned away before it
// reaches the script's string literals.
TEST(DeskRoute, PostsTheScriptThenTheFocus) {
  FakeApp app{program_context()};
  Answer none = call(app, "open_desk_route", {{"route", "orders"}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "desk window introuvable");

  open_window(app, "borvak");
  Answer a = call(app, "open_desk_route", {{"route", "/app/orders/A-17'"}});
  ASSERT_TRUE(a.ok);
  // The script and the focus are posted, so they only appear after the posted tasks run.
  app.run_posted();
  const auto& desk = app.windows.at("borvak");
  ASSERT_EQ(desk.evals.size(), 1u);
  EXPECT_EQ(desk.evals[0],
            "try{ (window.frappe&&frappe.set_route)?frappe.set_route('orders/A-17'):"
            "(window.location.href='/app/orders/A-17'); }catch(e){ "
            "window.location.href='/app/orders/A-17'; }");
  // Evaluated scripts are recorded in evals, so ops holds only the focus.
  EXPECT_EQ(desk.ops, std::vector<std::string>{"set_focus"});
}

// Labels are matched case-sensitively, and a fractional width reaches the window unchanged.
TEST(ResizeWindow, SetsTheSizeOfTheLabelledWindow) {
  FakeApp app{program_context()};
  open_window(app, "orrabot_widget");
  Answer wrong =
      call(app, "resize_window", {{"label", "Orrabot_Widget"}, {"width", 520}, {"height", 560}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value, "window not found");
  Answer a =
      call(app, "resize_window", {{"label", "orrabot_widget"}, {"width", 520.5}, {"height", 560}});
  ASSERT_TRUE(a.ok);
  app.run_posted();
  EXPECT_EQ(app.windows.at("orrabot_widget").size.width, 520.5);
  EXPECT_EQ(app.windows.at("orrabot_widget").size.height, 560);
}

}  // namespace
