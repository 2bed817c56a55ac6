/*
 * Checks the identity helpers: the executable stem, the check against the program's own process
 * names, the user-window test read through FakeDesktop's log, and the two helpers that turn a
 * system error code into an HRESULT and into message text. All are pure functions of their input
 * except is_user_window, whose order of desktop questions is itself checked.
 */
#include "osctl/identity.hpp"

#include <gtest/gtest.h>

#include "osctl/fake_desktop.hpp"

namespace osctl {
namespace {

using namespace osctl::testing;

// Both separators count. Lower-case ".exe" suffixes go first, then upper-case ones, and the
// lower-case step does not run again, so "a.EXE.exe" loses both while "a.exe.EXE" keeps ".exe".
// Mixed case such as ".Exe" stays; a bare ".exe" or a trailing separator leaves "".
TEST(ExeStem, FileNameWithoutExeSuffixes) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\Windows\\System32\\notepad.exe", "notepad"},
      {"C:\\Program Files\\Veltora\\veltora.EXE", "veltora"},
      {"/usr/bin/gedit", "gedit"},
      {"C:/mixed\\dir/app.exe", "app"},
      {"a.exe.exe", "a"},
      {"a.EXE.exe", "a"},
      {"a.exe.EXE", "a.exe"},  // the second removal does not start the first again
      {"a.Exe", "a.Exe"},
      {"notepad", "notepad"},
      {".exe", ""},
      {"C:\\dir\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exe_stem(c.path), c.expected);
  }
}

// Surrounding white space is trimmed and ASCII case folded before an exact comparison with a fixed
// set of names; an extra character, a shorter prefix or an inner space does not match, and blank
// input is never own.
TEST(IsOwnProcess, ByNameOnly) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"veltora", true},
      {"VELTORA", true},
      {"  Veltora\t", true},
      {"borvak-app", true},
      {"net.veltoraco.desktop", true},
      {"Net.VeltoraCo.Desktop", true},
      {"veltora2", false},
      {"velt ora", false},
      {"borvak", false},
      {"", false},
      {"   ", false},
      {"notepad", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_own_process(c.name), c.expected);
  }
}

// The visibility question always comes first and the tool question only for a visible window. The
// title check is not logged; a title of white space alone fails like an empty one, and a minimised
// window still counts.
TEST(IsUserWindow, TestsInOrderEachOnlyAfterThePrevious) {
  struct Case {
    const char* name;
    FakeWindow window;
    bool expected;
    std::vector<std::string> asked;
  } cases[] = {
      {"user window", window(1, "", "Notes"), true, {"visible 1", "tool 1"}},
      {"invisible", hidden(window(1, "", "Notes")), false, {"visible 1"}},
      {"tool", tool(window(1, "", "Notes")), false, {"visible 1", "tool 1"}},
      {"untitled", window(1, "", ""), false, {"visible 1", "tool 1"}},
      {"blank title", window(1, "", " \t\xE3\x80\x80"), false, {"visible 1", "tool 1"}},
      {"minimised", minimised(window(1, "", "Notes")), true, {"visible 1", "tool 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.windows = {c.window};
    EXPECT_EQ(is_user_window(desktop, 1), c.expected);
    EXPECT_EQ(desktop.log, c.asked);
  }
}

// Worked cases: 5 becomes 0x80070000 | 5 = 0x80070005, and 1400 is 0x578, giving 0x80070578. Zero
// stays zero, only the low 16 bits of the code are kept, and a value above 0x7FFFFFFF, negative as
// an HRESULT, passes through unchanged.
TEST(HresultFromWin32, MapsPositiveCodesIntoTheWin32Facility) {
  struct Case {
    std::uint32_t last_error;
    std::uint32_t expected;
  } cases[] = {
      {0, 0},
      {5, 0x80070005},
      {1400, 0x80070578},
      {0x12345, 0x80072345},     // only the low 16 bits
      {0x80004005, 0x80004005},  // negative: already an HRESULT
      {0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_error);
    EXPECT_EQ(hresult_from_win32(c.last_error), c.expected);
  }
}

// Trailing white space, including CR LF, tab, vertical tab and form feed, is cut, then the code
// follows in parentheses as 0x and eight upper-case hex digits. Leading blanks stay, and a message
// that trims to nothing leaves the code alone.
TEST(FormatErrorCode, MessageThenCodeOrCodeAlone) {
  struct Case {
    const char* message;
    std::uint32_t code;
    const char* expected;
  } cases[] = {
      {"Access is denied.\r\n", 0x80070005, "Access is denied. (0x80070005)"},
      {"Acc\xC3\xA8s refus\xC3\xA9. \t\v\f", 0x80070005,
       "Acc\xC3\xA8s refus\xC3\xA9. (0x80070005)"},
      {"", 0x80070005, "0x80070005"},
      {" \r\n", 0, "0x00000000"},
      {"  leading kept", 0x1A, "  leading kept (0x0000001A)"},
      {"The operation completed successfully.\r\n", 0,
       "The operation completed successfully. (0x00000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_error_code(c.message, c.code), c.expected);
  }
}

}  // namespace
}  // namespace osctl
