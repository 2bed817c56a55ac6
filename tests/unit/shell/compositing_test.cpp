/*
 * Checks how compositing_for picks Compositing::Off or EngineDefault from device names and a probe
 * that says whether a driver answers for a node. It also checks how compositing_for_folder and
 * render_node_answers apply that rule to a real folder. The first table fixes the probe to true,
 * so only the name rule shows: a name counts only if it is exactly "renderD" followed by one or
 * more digits. The second table records every name probed and requires that only such names are
 * asked. The fixture gives each test a fresh temporary folder.
 */
#include "webshell/compositing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

using webshell::Compositing;

// A render node stands for a GPU only when its driver answers: here every
// node answers, so the table is about the names.
const auto kEveryNodeAnswers = [](const std::string&) { return true; };

TEST(Compositing, FromTheDeviceNames) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    Compositing expected;
  };
  // clang-format off
  const Case cases[] = {
      {"no device at all", {}, Compositing::Off},
      {"a render node", {"renderD128"}, Compositing::EngineDefault},
      {"a card and its render node", {"by-path", "card0", "renderD128"}, Compositing::EngineDefault},
      {"two GPUs", {"card0", "card1", "renderD128", "renderD129"}, Compositing::EngineDefault},
      {"a later minor number", {"renderD200"}, Compositing::EngineDefault},
      {"a display-only card (simpledrm, efifb)", {"by-path", "card0"}, Compositing::Off},
      {"the bare prefix", {"renderD"}, Compositing::Off},
      {"a prefix with letters after", {"renderDx"}, Compositing::Off},
      {"digits then letters", {"renderD128x"}, Compositing::Off},
      {"other case", {"renderd128"}, Compositing::Off},
      {"a path, not a name", {"/dev/dri/renderD128"}, Compositing::Off},
      {"a by-path link name", {"pci-0000:00:02.0-render"}, Compositing::Off},
      {"a control node", {"controlD64"}, Compositing::Off},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A list holding only "card0" and "by-path" gives Off, so a display card without a render node
    // never turns compositing on.
    EXPECT_EQ(webshell::compositing_for(c.names, kEveryNodeAnswers), c.expected);
  }
}

// One answering render node among several is enough, and an answering card does not count.
TEST(Compositing, OnlyANodeADriverAnswersFor) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::string> answering;
    Compositing expected;
  };
  const Case cases[] = {
      {"a node no driver answers for", {"renderD128"}, {}, Compositing::Off},
      {"the second of two nodes answers",
       {"renderD128", "renderD129"},
       {"renderD129"},
       Compositing::EngineDefault},
      {"only a card answers", {"card0", "renderD128"}, {"card0"}, Compositing::Off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto answers = [&](const std::string& n) {
      asked.push_back(n);
      return std::find(c.answering.begin(), c.answering.end(), n) != c.answering.end();
    };
    EXPECT_EQ(webshell::compositing_for(c.names, answers), c.expected);
    // rfind with position 0 is a prefix test, so a card or other name handed to the probe would
    // fail here.
    for (const auto& n : asked) EXPECT_EQ(n.rfind("renderD", 0), 0u) << "asked " << n;
  }
}

class CompositingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable array. It
    // returns null on failure, and the ASSERT then ends SetUp.
    char pattern[] = "/tmp/compositing-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // remove_all takes the folder and everything made under it, the symlink itself included but not
  // its target.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The temporary stream creates or truncates the file, and the newline makes it a regular file
  // with content.
  void touch(const std::string& name) { std::ofstream(dir_ / name).put('\n'); }
  std::filesystem::path dir_;
};

TEST_F(CompositingFolder, ReadsTheNamesInTheFolder) {
  EXPECT_EQ(webshell::compositing_for_folder(dir_), Compositing::Off) << "empty";
  touch("card0");
  std::filesystem::create_directory(dir_ / "by-path");
  EXPECT_EQ(webshell::compositing_for_folder(dir_), Compositing::Off) << "card only";
  // No driver behind these: a plain file, a device of another kind, a node
  // the user may not open.
  touch("renderD128");
  EXPECT_EQ(webshell::compositing_for_folder(dir_), Compositing::Off) << "a plain file";
  // /dev/null is a character device but not a render node, so the probe must answer false for the
  // link.
  std::filesystem::create_symlink("/dev/null", dir_ / "renderD129");
  EXPECT_EQ(webshell::compositing_for_folder(dir_), Compositing::Off) << "another device";
  EXPECT_FALSE(webshell::render_node_answers(dir_ / "renderD129"));
  // With every permission bit cleared, opening the file fails and the node must not count.
  std::filesystem::permissions(dir_ / "renderD128", std::filesystem::perms::none);
  EXPECT_FALSE(webshell::render_node_answers(dir_ / "renderD128")) << "not to be opened";
  EXPECT_FALSE(webshell::render_node_answers(dir_ / "renderD130")) << "missing";
}

TEST_F(CompositingFolder, NoFolderHoldsNoRenderNode) {
  // A folder that does not exist and a path naming a plain file both give Off rather than an
  // error.
  EXPECT_EQ(webshell::compositing_for_folder(dir_ / "missing"), Compositing::Off);
  touch("renderD128");
  EXPECT_EQ(webshell::compositing_for_folder(dir_ / "renderD128"), Compositing::Off)
      << "a file, not a folder";
}

}  // namespace
