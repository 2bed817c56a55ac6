/*
 * Checks the path helpers in webshell::paths (normalize, join, basename, dirname, extname and
 * is_absolute) against tables of inputs and expected answers. The helpers that can refuse return a
 * Result, and answer folds each Result into one string. That lets a table list refused cases
 * beside accepted ones, each with the message it must carry. Every row runs under SCOPED_TRACE
 * with its name, so a failure reports which row broke.
 */
#include "webshell/path_rules.hpp"

#include <gtest/gtest.h>

namespace {

namespace paths = webshell::paths;

// Gives the value on success, otherwise "refused: " followed by the error message, so one expected
// column can hold either outcome.
std::string answer(const webshell::Result<std::string>& r) {
  return r ? r.value() : "refused: " + r.error().message;
}

// The row shape for tests whose input and answer are each a single string; Join and Basename take
// more arguments and define their own rows.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(PathRules, Normalize) {
  // Repeated slashes and "." segments are dropped, and ".." cancels the segment before it. A ".."
  // with nothing to cancel is kept on a relative path but dropped at the root: "a/../../b" loses
  // "a/.." and keeps the second "..", giving "../b", while "/../../a" gives "/a". A path that
  // empties out becomes ".".
  const Case cases[] = {
      {"empty", "", "."},
      {"dot", ".", "."},
      {"plain", "a/b", "a/b"},
      {"repeated slashes", "a//b///c", "a/b/c"},
      {"dots", "./a/./b/.", "a/b"},
      {"parent", "a/b/../c", "a/c"},
      {"parent above a relative start stays", "../../a", "../../a"},
      {"parent past a relative start", "a/../../b", "../b"},
      {"parent above the root", "/../../a", "/a"},
      {"root", "/", "/"},
      {"trailing slash", "/a/b/", "/a/b"},
      {"all gone", "a/..", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::normalize(c.input), c.expected);
  }
}

TEST(PathRules, Join) {
  struct JoinCase {
    const char* name;
    std::vector<std::string> parts;
    std::string expected;
  };
  // An absolute part discards everything joined before it, so {"a", "/b", "c"} gives "/b/c". Empty
  // parts are skipped, and with nothing left the answer is ".".
  const JoinCase cases[] = {
      {"nothing", {}, "."},
      {"empty parts", {"", ""}, "."},
      {"two", {"a", "b"}, "a/b"},
      {"slash kept once", {"a/", "b"}, "a/b"},
      {"absolute restarts", {"a", "/b", "c"}, "/b/c"},
      {"empty skipped", {"a", "", "b"}, "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::join(c.parts), c.expected);
  }
}

TEST(PathRules, Basename) {
  struct BaseCase {
    const char* name;
    std::string path;
    std::optional<std::string> ext;
    std::string expected;
  };
  // Root, the empty path and a path ending in ".." have no final name, so each is refused with
  // this message.
  const std::string refused = "refused: Couldn't get the basename";
  // The extension is removed only when it is a proper suffix of the name: "/a/.txt" with ".txt"
  // keeps ".txt", because removing it would leave nothing.
  const BaseCase cases[] = {
      {"file", "/a/b.txt", std::nullopt, "b.txt"},
      {"trailing slashes", "/a/b//", std::nullopt, "b"},
      {"extension dropped", "/a/b.txt", ".txt", "b"},
      {"extension that is the whole name stays", "/a/.txt", ".txt", ".txt"},
      {"other extension stays", "b.txt", ".md", "b.txt"},
      {"empty extension", "b.txt", "", "b.txt"},
      {"root", "/", std::nullopt, refused},
      {"empty", "", std::nullopt, refused},
      {"parent", "a/..", std::nullopt, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer(paths::basename(c.path, c.ext)), c.expected);
  }
}

TEST(PathRules, DirnameAsGlibHasIt) {
  const std::string refused = "refused: Couldn't get the parent directory";
  // The empty path and "/" are refused rather than given a parent. The last row builds an
  // 8-character string with a NUL after "a/b", so only "a/b" is read and its parent is "a".
  const Case cases[] = {
      {"file", "/a/b", "/a"},
      {"top", "/a", "/"},
      {"relative", "a/b", "a"},
      {"no slash", "a", "."},
      {"trailing slash", "a/b/", "a/b"},
      {"repeated slashes", "a//b", "a"},
      {"slashes only", "//", "/"},
      {"empty", "", refused},
      {"root", "/", refused},
      {"a NUL ends the path", std::string("a/b\0/c/d", 8), "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer(paths::dirname(c.input)), c.expected);
  }
}

TEST(PathRules, Extname) {
  const std::string refused = "refused: Couldn't get the extension of the file";
  // The answer is the text after the last dot of the final name, without the dot. A dot only in a
  // folder, the leading dot of a hidden file, or a trailing dot gives no extension and a refusal.
  const Case cases[] = {
      {"one", "/a/b.txt", "txt"},
      {"last", "b.tar.gz", "gz"},
      {"dot in a folder only", "/a.d/b", refused},
      {"hidden file", "/a/.profile", refused},
      {"trailing dot", "b.", refused},
      {"nothing", "", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer(paths::extname(c.input)), c.expected);
  }
}

// Only a leading slash makes a path absolute; "~" counts as an ordinary character.
TEST(PathRules, IsAbsolute) {
  EXPECT_TRUE(paths::is_absolute("/"));
  EXPECT_TRUE(paths::is_absolute("/a"));
  EXPECT_FALSE(paths::is_absolute("a/b"));
  EXPECT_FALSE(paths::is_absolute(""));
  EXPECT_FALSE(paths::is_absolute("~/a"));
}

}  // namespace
