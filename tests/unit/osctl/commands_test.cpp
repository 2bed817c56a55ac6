/*
 * Drives the window commands through FakeDesktop: the listing, the front window, focus and
 * placement, plus the JSON form of the listing and the front window. Each table case builds a
 * fresh desktop, so windows, flags and the call log never carry over between cases. Many
 * assertions read that log to check which desktop calls a command made and in what order. The same
 * filters give different outcomes per command: an unreadable process is left out of the listing
 * but still counts as the front window, and the program's own windows are skipped everywhere
 * except by focus.
 */
#include "osctl/commands.hpp"

#include <gtest/gtest.h>

#include "osctl/fake_desktop.hpp"

namespace osctl {
namespace {

using testing::FakeDesktop;
using testing::FakeWindow;
using testing::hidden;
using testing::maximised;
using testing::minimised;
using testing::retitled;
using testing::tool;
using testing::window;

// Expected message of front_window whenever neither the foreground window nor any window below it
// qualifies, including when there is no foreground window at all.
constexpr const char* kNoFront = "aucune autre fenêtre au premier plan";

// The backslash path checks that the stem is taken after the last backslash and without its
// suffix, which is the "notepad" seen in the expected entries.
FakeWindow editor(WindowId id, std::string title = "Notes") {
  return window(id, "C:\\Windows\\notepad.exe", std::move(title));
}

// A window of the program's own process, which the listing and the front-window walk pass over.
FakeWindow widget(WindowId id) { return window(id, "/opt/veltora/veltora", "Orrabot"); }

// Each case lists windows top of the z-order first; the expected entries keep that order and hold
// the executable stem and the title exactly as read.
TEST(ListWindows, OtherApplicationsUserWindowsInOrder) {
  struct Case {
    const char* name;
    std::vector<FakeWindow> windows;
    std::vector<WindowEntry> expected;
  } cases[] = {
      {"nothing but own, invisible, tool and untitled windows",
       {widget(1), hidden(window(2, "a.exe", "Hidden")), tool(window(3, "a.exe", "Palette")),
        window(4, "a.exe", "")},
       {}},
      {"blank title never listed", {window(1, "a.exe", " \t\xC2\xA0")}, {}},
      {"process that cannot be read", {window(1, "", "Secret")}, {}},
      {"own names in any case, and veltora.exe",
       {window(1, "C:\\x\\veltora.exe", "A"), window(2, "/usr/bin/Borvak-App", "B"),
        window(3, "NET.VELTORACO.DESKTOP.EXE", "C")},
       {}},
      {"order of the enumeration, titles untrimmed, minimised included",
       {editor(1, "  Notes  "), widget(2), minimised(window(3, "/usr/bin/gedit", "Draft"))},
       {{"notepad", "  Notes  "}, {"gedit", "Draft"}}},
      {"title read again for the entry",
       {retitled(window(1, "gedit", "Old"), "New")},
       {{"gedit", "New"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.windows = c.windows;
    // list_windows gives typed entries; os_list_windows, used below, answers the same listing as
    // JSON.
    const auto listed = list_windows(desktop);
    ASSERT_TRUE(listed);
    // The "title read again" case only passes if the entry's title comes from a second read: the
    // fake swaps "Old" for "New" after the first read, which the user-window test makes.
    EXPECT_EQ(*listed, c.expected);
  }
}

// The enumeration failure text is passed through whole, behind the step name and " : ".
TEST(ListWindows, EnumerationFailureNamesTheStep) {
  FakeDesktop desktop;
  desktop.windows = {editor(1)};
  desktop.enumerate_error = "Access is denied. (0x80070005)";
  const auto listed = os_list_windows(desktop);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "EnumWindows : Access is denied. (0x80070005)");
}

// An empty desktop gives "[]"; the non-ASCII title is emitted as raw UTF-8 rather than escaped,
// and the own widget is left out.
TEST(ListWindows, JsonIsAnArrayOfAppThenTitle) {
  FakeDesktop desktop;
  EXPECT_EQ(os_list_windows(desktop)->dump(), "[]");
  desktop.windows = {editor(1, "\xC3\x89t\xC3\xA9"), widget(2)};
  EXPECT_EQ(os_list_windows(desktop)->dump(),
            "[{\"app\":\"notepad\",\"title\":\"\xC3\x89t\xC3\xA9\"}]");
}

// The walk starts at the foreground window and goes down with window_below. "restored" is false
// when the foreground window itself qualifies and true when a window below it is chosen.
TEST(FrontWindow, ForegroundOrTheFirstQualifyingWindowBelowIt) {
  struct Case {
    const char* name;
    std::vector<FakeWindow> windows;
    WindowId foreground;
    std::optional<FrontWindow> expected;  // nullopt: fails
  } cases[] = {
      {"another application in front", {editor(1)}, 1, FrontWindow{"notepad", "Notes", "", false}},
      {"own widget in front of the editor, invisible and untitled between",
       {widget(1), hidden(window(2, "a", "Ghost")), window(3, "a", ""), editor(4)},
       1,
       FrontWindow{"notepad", "Notes", "", true}},
      {"windows above the foreground window are not looked at",
       {editor(1, "Above"), widget(2), editor(3, "Below")},
       2,
       FrontWindow{"notepad", "Below", "", true}},
      {"own window in front, nothing else below", {editor(1), widget(2)}, 2, std::nullopt},
      {"no foreground window", {editor(1)}, kNoWindow, std::nullopt},
      {"process that cannot be read still qualifies",
       {window(1, "", "Secret")},
       1,
       FrontWindow{"", "Secret", "", false}},
      {"blank title passed over",
       {window(1, "a", "   "), editor(2)},
       1,
       FrontWindow{"notepad", "Notes", "", true}},
      {"veltora.exe passed over",
       {window(1, "D:\\veltora.exe", "Desk"), editor(2)},
       1,
       FrontWindow{"notepad", "Notes", "", true}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.windows = c.windows;
    desktop.foreground = c.foreground;
    const auto front = front_window(desktop);
    // A case without an expectation must fail with the no-front message rather than settle on some
    // other window.
    if (c.expected) {
      ASSERT_TRUE(front) << front.error().message;
      EXPECT_EQ(*front, *c.expected);
    } else {
      ASSERT_FALSE(front);
      EXPECT_EQ(front.error().message, kNoFront);
    }
  }
}

// below[2] = 1 turns the order into 1, 2, 1, 2 and so on. Both windows are the program's own, so
// nothing ever qualifies and the walk has to end on its own instead of circling.
TEST(FrontWindow, ZOrderThatLoopsEndsTheWalk) {
  FakeDesktop desktop;
  desktop.windows = {widget(1), widget(2)};
  desktop.below[2] = 1;
  desktop.foreground = 1;
  const auto front = front_window(desktop);
  ASSERT_FALSE(front);
  EXPECT_EQ(front.error().message, kNoFront);
}

// Key order is app, title, url, restored. With the own widget in front and the editor below,
// restored is true and url is the empty string.
TEST(FrontWindow, JsonKeysInOrderWithEmptyUrl) {
  FakeDesktop desktop;
  desktop.windows = {widget(1), editor(2)};
  desktop.foreground = 1;
  EXPECT_EQ(os_front_window(desktop)->dump(),
            "{\"app\":\"notepad\",\"title\":\"Notes\",\"url\":\"\",\"restored\":true}");
}

// The log without the user-window tests.
std::vector<std::string> actions(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& entry : log) {
    // rfind(prefix, 0) == 0 is a starts-with test; "visible" and "tool" entries come from the
    // user-window test, so what remains are the state questions and actions the command made
    // itself.
    if (entry.rfind("visible", 0) != 0 && entry.rfind("tool", 0) != 0) out.push_back(entry);
  }
  return out;
}

// The desktop of the focus and placement cases: two notepad windows, the
// upper one first, between windows that never match.
FakeDesktop two_notepads() {
  FakeDesktop desktop;
  // The hidden and tool windows above id 3 also have the "notepad" stem, so a search that accepted
  // them would return id 1 or 2; id 3 is the first that passes, and id 5 is reached only through a
  // title filter.
  desktop.windows = {
      hidden(window(1, "C:\\w\\Notepad.exe", "Hidden notes")),
      tool(window(2, "C:\\w\\notepad.exe", "Palette notes")),
      editor(3, "Report - June"),
      window(4,
             "C:\\x\\\xC3\xA9"
             "diteur.exe",
             "\xC3\x89TAT"),
      editor(5, "Notes"),
      widget(6),
  };
  return desktop;
}

// The app name is checked for blankness after trimming but compared untrimmed, with ASCII-only
// case folding. The title filter is trimmed, Unicode lower-cased and looked for within the
// lower-cased title; a filter that matches no window falls back to the first match.
TEST(FocusWindow, FindsByNameAndTitleFilter) {
  struct Case {
    const char* name;
    const char* app;
    std::optional<std::string_view> title;
    std::optional<WindowId> focused;  // nullopt: fails
    const char* error;
    // clang-format off
  } cases[] = {
      {"blank app", "   ", {}, std::nullopt, "application non précisée"},
      {"leading blank is kept", " notepad", {}, std::nullopt, "fenêtre introuvable"},
      {"no such application", "gedit", {}, std::nullopt, "fenêtre introuvable"},
      {"ASCII letters fold", "NOTEPAD", {}, 3, nullptr},
      {"no other case folding", "\xC3\x89" "DITEUR", {}, std::nullopt, "fenêtre introuvable"},
      {"exact non-ASCII name", "\xC3\xA9" "diteur", {}, 4, nullptr},
      {"filter chooses the lower window", "notepad", "notes", 5, nullptr},
      {"filter trimmed and lower-cased", "notepad", "  NOTES  ", 5, nullptr},
      {"filter that matches nothing falls back", "notepad", "budget", 3, nullptr},
      {"no filter", "notepad", {}, 3, nullptr},
      {"blank filter", "notepad", " \t ", 3, nullptr},
      {"filter uses the Unicode lower-case mapping", "\xC3\xA9" "diteur", "\xC3\xA9t", 4,
       nullptr},
      {"own windows are not excluded", "veltora", {}, 6, nullptr},
  };
  // clang-format on
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop = two_notepads();
    const auto answer = focus_window(desktop, c.app, c.title);
    if (c.focused) {
      ASSERT_TRUE(answer) << answer.error().message;
      // The focused window is known from the last log entry, "front" followed by its id.
      EXPECT_EQ(desktop.log.back(), "front " + std::to_string(*c.focused));
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, c.error);
    }
  }
}

// A maximised window is brought to the front as it is; "restore" appears only for a minimised one,
// between the minimised check and the bring-to-front.
TEST(FocusWindow, RestoresOnlyAMinimisedWindow) {
  struct Case {
    const char* name;
    bool minimized;
    bool maximized;
    std::vector<std::string> actions;
  } cases[] = {
      {"normal", false, false, {"is_minimized 1", "front 1"}},
      {"minimised", true, false, {"is_minimized 1", "restore 1", "front 1"}},
      {"maximised stays maximised", false, true, {"is_minimized 1", "front 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    FakeWindow w = editor(1);
    w.minimized = c.minimized;
    w.maximized = c.maximized;
    desktop.windows = {w};
    // actions() drops the user-window tests, so only is_minimized, restore and front remain to
    // compare.
    ASSERT_TRUE(focus_window(desktop, "notepad", std::nullopt));
    EXPECT_EQ(actions(desktop.log), c.actions);
  }
}

// Each case lets every earlier check pass and makes the next one fail, which fixes the order:
// blank app, preset name, window search, work area, then the move.
TEST(PlaceWindow, ErrorsInTheirOrder) {
  struct Case {
    const char* name;
    const char* app;
    const char* preset;
    std::optional<std::string> work_area_error;
    std::optional<std::string> move_error;
    const char* error;
    // clang-format off
  } cases[] = {
      {"blank app before a bad preset", " ", "Center", {}, {},
       "application non précisée"},
      {"bad preset before the search", "gedit", "Center", {}, {},
       "préréglage inconnu"},
      {"preset with a trailing blank", "notepad", "top ", {}, {},
       "préréglage inconnu"},
      {"no window", "gedit", "top", {}, {}, "fenêtre introuvable"},
      {"work area", "notepad", "top", "Unspecified error (0x80004005)", {},
       "zone de travail : Unspecified error (0x80004005)"},
      {"placement", "notepad", "top", {},
       "Invalid window handle. (0x80070578)", "placement : Invalid window handle. (0x80070578)"},
  };
  // clang-format on
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop = two_notepads();
    desktop.work_area_error = c.work_area_error;
    desktop.move_error = c.move_error;
    const auto answer = place_window(desktop, c.app, c.preset);
    ASSERT_FALSE(answer);
    // Work-area and placement failures keep the desktop's error text behind a step prefix.
    EXPECT_EQ(answer.error().message, c.error);
    if (c.work_area_error) {
      EXPECT_EQ(desktop.log.back(), "work_area");  // the window is left untouched
    }
  }
}

// The preset is rejected before any desktop call: the empty log shows that not even the window
// search ran.
TEST(PlaceWindow, BadPresetLooksAtNoWindow) {
  FakeDesktop desktop = two_notepads();
  EXPECT_FALSE(place_window(desktop, "notepad", "Center"));
  EXPECT_TRUE(desktop.log.empty());
}

// Normal case, center on a 1920 by 1040 area: width 1344 is 70% of 1920, height 832 is 80% of
// 1040, x = (1920 - 1344) / 2 = 288 and y = (1040 - 832) / 2 = 104. A maximised window skips the
// minimised question, and no "front" entry appears, so placement never activates the window.
TEST(PlaceWindow, RestoresThenMovesWithoutActivating) {
  struct Case {
    const char* name;
    Rect area;
    const char* preset;
    bool minimized;
    bool maximized;
    std::vector<std::string> actions;
  } cases[] = {
      {"normal window",
       {0, 0, 1920, 1040},
       "center",
       false,
       false,
       {"work_area", "is_maximized 3", "is_minimized 3", "move 3 288 104 1344 832"}},
      {"maximised: IsIconic not asked",
       {0, 0, 1920, 1040},
       "right",
       false,
       true,
       {"work_area", "is_maximized 3", "restore 3", "move 3 960 0 960 1040"}},
      {"minimised",
       {0, 0, 1920, 1040},
       "bottom",
       true,
       false,
       {"work_area", "is_maximized 3", "is_minimized 3", "restore 3", "move 3 0 520 1920 520"}},
      {"taskbar at the top",
       {0, 40, 1920, 1080},
       "top",
       false,
       false,
       {"work_area", "is_maximized 3", "is_minimized 3", "move 3 0 40 1920 520"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop = two_notepads();
    // The area is left, top, right, bottom: in "taskbar at the top" the area starts at y 40 and
    // top takes half of its 1040 height, 520.
    desktop.area = c.area;
    // Index 2 is window id 3, the first window the "notepad" search selects.
    desktop.windows[2].minimized = c.minimized;
    desktop.windows[2].maximized = c.maximized;
    const auto answer = place_window(desktop, "notepad", c.preset);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(actions(desktop.log), c.actions);
  }
}

}  // namespace
}  // namespace osctl
