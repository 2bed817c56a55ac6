#include "webshell/compositing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

using webshell::Compositing;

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
    EXPECT_EQ(webshell::compositing_for(c.names), c.expected);
  }
}

class CompositingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/compositing-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void touch(const std::string& name) { std::ofstream(dir_ / name).put('\n'); }
  std::filesystem::path dir_;
};

TEST_F(CompositingFolder, ReadsTheNamesInTheFolder) {
  EXPECT_EQ(webshell::compositing_for_folder(dir_), Compositing::Off) << "empty";
  touch("card0");
  std::filesystem::create_directory(dir_ / "by-path");
  EXPECT_EQ(webshell::compositing_for_folder(dir_), Compositing::Off) << "card only";
  touch("renderD128");
  EXPECT_EQ(webshell::compositing_for_folder(dir_), Compositing::EngineDefault);
}

TEST_F(CompositingFolder, NoFolderHoldsNoRenderNode) {
  EXPECT_EQ(webshell::compositing_for_folder(dir_ / "missing"), Compositing::Off);
  touch("renderD128");
  EXPECT_EQ(webshell::compositing_for_folder(dir_ / "renderD128"), Compositing::Off)
      << "a file, not a folder";
}

}  // namespace
