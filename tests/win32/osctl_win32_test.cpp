// OS window control on the real Windows window manager (run under Wine):
// windows made by the test, and one in a second process whose executable is
// named veltora.exe, listed, focused and placed through the commands.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "osctl/commands.hpp"
#include "osctl/text.hpp"
#include "osctl/win32/win32_desktop.hpp"
#include "osctl/win32/windows_error_text.hpp"

namespace osctl {
namespace {

constexpr wchar_t kClass[] = L"OsctlTestWindow";
constexpr char kApp[] = "osctl_win32_tests";  // this executable's name
constexpr char kOwnWindowFlag[] = "--own-window";

void register_window_class() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClass;
  RegisterClassW(&window_class);
}

// show is a ShowWindow command; SW_HIDE leaves the window never shown.
HWND create_window(const std::wstring& title, int show, DWORD ex_style = 0) {
  HWND window = CreateWindowExW(ex_style, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400,
                                300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr && show != SW_HIDE) ShowWindow(window, show);
  return window;
}

void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Waits for a state with a deadline that only bounds a failure (generous,
// for a small and busy machine). Pumps our messages meanwhile, so that other
// processes' calls to our windows are answered and the X11 driver's news
// about them is taken in.
::testing::AssertionResult wait_for(const char* what, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "timed out waiting for " << what;
    }
    pump_messages();
    Sleep(10);
  }
  return ::testing::AssertionSuccess();
}

bool lies_below(HWND window, HWND above) {
  for (HWND w = GetWindow(above, GW_HWNDNEXT); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == window) return true;
  }
  return false;
}

std::wstring widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

WindowId id_of(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

// A window of a second process whose executable is named veltora.exe (a
// copy of this one), made the foreground window by that process.
class OwnProcess {
 public:
  explicit OwnProcess(const std::string& title) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"osctl-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    exe_ = folder_ + L"\\veltora.exe";
    if (!CopyFileW(self, exe_.c_str(), FALSE)) return;
    std::wstring command =
        L"\"" + exe_ + L"\" " + widen(kOwnWindowFlag) + L" \"" + widen(title) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
      return;
    }
    const std::wstring wide_title = widen(title);
    ready_ = wait_for("the veltora.exe window", [&] {
      window_ = FindWindowW(kClass, wide_title.c_str());
      return window_ != nullptr && IsWindowVisible(window_) && GetForegroundWindow() == window_;
    });
  }
  ~OwnProcess() {
    if (process_.hProcess != nullptr) {
      TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    DeleteFileW(exe_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  OwnProcess(const OwnProcess&) = delete;
  OwnProcess& operator=(const OwnProcess&) = delete;

  const ::testing::AssertionResult& ready() const { return ready_; }
  HWND window() const { return window_; }

 private:
  std::wstring folder_;
  std::wstring exe_;
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
  ::testing::AssertionResult ready_ = ::testing::AssertionFailure() << "not started";
};

// The second process: one window in front until the test ends it, or
// until it gives up by itself so that it never outlives a crashed test.
int run_own_window(const char* title) {
  register_window_class();
  HWND window = create_window(widen(title), SW_SHOWNORMAL);
  SetForegroundWindow(window);
  const ULONGLONG until = GetTickCount64() + 600000;
  while (GetTickCount64() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    pump_messages();
  }
  return 0;
}

class Win32DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { register_window_class(); }
  void TearDown() override {
    for (HWND window : windows_) DestroyWindow(window);
    pump_messages();
  }

  HWND make(const std::wstring& title, int show, DWORD ex_style = 0) {
    HWND window = create_window(title, show, ex_style);
    EXPECT_NE(window, nullptr);
    windows_.push_back(window);
    return window;
  }

  // The titles of this executable's windows in the listing, in its order.
  std::vector<std::string> listed_titles(const std::vector<WindowEntry>& entries) {
    std::vector<std::string> titles;
    for (const WindowEntry& entry : entries) {
      if (entry.app == kApp) titles.push_back(entry.title);
    }
    return titles;
  }

  Win32Desktop desktop_;
  std::vector<HWND> windows_;
};

TEST_F(Win32DesktopTest, ListingKeepsUserWindowsOfOtherProgramsOnly) {
  make(L"Osctl visible", SW_SHOWNORMAL);
  make(L"Osctl hidden", SW_HIDE);
  make(L"Osctl tool", SW_SHOWNORMAL, WS_EX_TOOLWINDOW);
  make(L"", SW_SHOWNORMAL);
  make(L"   ", SW_SHOWNORMAL);
  make(L"Osctl minimised", SW_SHOWMINIMIZED);
  make(L"Osctl maximised", SW_SHOWMAXIMIZED);
  OwnProcess own("Osctl own window");
  ASSERT_TRUE(own.ready());
  // Readable, so it is left out for its name.
  const std::string own_path = desktop_.executable_path(id_of(own.window()));
  EXPECT_TRUE(own_path.ends_with("\\veltora.exe")) << own_path;

  const auto listed = list_windows(desktop_);
  ASSERT_TRUE(listed) << listed.error().message;
  for (const WindowEntry& entry : *listed) {
    EXPECT_NE(entry.title, "Osctl own window") << entry.app;
  }
  // EnumWindows visits the top of the z-order first (minimising sends a
  // window to the bottom).
  std::vector<std::string> in_z_order;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    for (const wchar_t* title : {L"Osctl visible", L"Osctl minimised", L"Osctl maximised"}) {
      if (w == FindWindowW(kClass, title))
        in_z_order.push_back(utf16_to_utf8(std::u16string(title, title + wcslen(title))));
    }
  }
  ASSERT_EQ(in_z_order.size(), 3u);
  EXPECT_EQ(listed_titles(*listed), in_z_order);
}

TEST_F(Win32DesktopTest, TitlesWithUnpairedSurrogatesStayWritable) {
  make(std::wstring(L"Osctl ") + wchar_t(0xD800) + L" lone", SW_SHOWNORMAL);
  const auto listed = os_list_windows(desktop_);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_NE(listed->dump().find("\"title\":\"Osctl \xEF\xBF\xBD lone\""), std::string::npos)
      << listed->dump();
}

TEST_F(Win32DesktopTest, FrontWindowPassesOverTheOwnWindowInFront) {
  HWND editor = make(L"Osctl editor", SW_SHOWNORMAL);
  make(L"", SW_SHOWNORMAL);
  make(L"Osctl palette", SW_SHOWNORMAL, WS_EX_TOOLWINDOW);
  OwnProcess own("Osctl widget");
  ASSERT_TRUE(own.ready());

  auto front = os_front_window(desktop_);
  ASSERT_TRUE(front) << front.error().message;
  EXPECT_EQ(front->dump(), std::string("{\"app\":\"") + kApp +
                               "\",\"title\":\"Osctl editor\",\"url\":\"\",\"restored\":true}");

  // The other process's activation may still be settling: ask until it holds.
  ASSERT_TRUE(wait_for("the editor in front", [&] {
    if (GetForegroundWindow() == editor) return true;
    SetForegroundWindow(editor);
    return false;
  }));
  const auto direct = front_window(desktop_);
  ASSERT_TRUE(direct) << direct.error().message;
  EXPECT_EQ(*direct, (FrontWindow{kApp, "Osctl editor", "", false}));
}

TEST_F(Win32DesktopTest, FocusRestoresAMinimisedWindowAndKeepsAMaximisedOne) {
  struct Case {
    const char* name;
    int show;
    bool maximised_after;
  } cases[] = {
      {"minimised", SW_SHOWMINIMIZED, false},
      {"maximised", SW_SHOWMAXIMIZED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND target = make(L"Osctl Report", c.show);
    make(L"Osctl other", SW_SHOWNORMAL);
    ASSERT_NE(GetForegroundWindow(), target);
    const auto answer = focus_window(desktop_, "OSCTL_WIN32_TESTS", " REPORT ");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_FALSE(IsIconic(target));
    EXPECT_EQ(IsZoomed(target) != 0, c.maximised_after);
    EXPECT_TRUE(wait_for("the window in front", [&] { return GetForegroundWindow() == target; }));
    TearDown();
    windows_.clear();
  }
}

TEST_F(Win32DesktopTest, PlacementGivesTheExactRectangleWithoutActivating) {
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  ASSERT_EQ((std::vector<LONG>{area.left, area.top, area.right, area.bottom}),
            (std::vector<LONG>{0, 0, 1920, 1080}))
      << "the harness gives Wine a 1920 x 1080 screen";
  OwnProcess own("Osctl front");
  ASSERT_TRUE(own.ready());
  struct Case {
    const char* preset;
    int show;
    RECT expected;
  } cases[] = {
      {"top", SW_SHOWNOACTIVATE, {0, 0, 1920, 540}},
      {"bottom", SW_SHOWNOACTIVATE, {0, 540, 1920, 1080}},
      {"left", SW_SHOWNOACTIVATE, {0, 0, 960, 1080}},
      {"right", SW_SHOWNOACTIVATE, {960, 0, 1920, 1080}},
      {"full", SW_SHOWNOACTIVATE, {0, 0, 1920, 1080}},
      {"center", SW_SHOWNOACTIVATE, {288, 108, 1632, 972}},
      {"center", SW_SHOWMAXIMIZED, {288, 108, 1632, 972}},
      {"left", SW_SHOWMINIMIZED, {0, 0, 960, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " from show state " + std::to_string(c.show));
    HWND target = make(L"Osctl target", c.show);
    // SW_RESTORE activates the window, so only a window that needs no
    // restoring shows that placing it does not. That one is shown without
    // activation, so that no activation of its own can still be on its way
    // when the test looks.
    const bool restored = c.show != SW_SHOWNOACTIVATE;
    if (!restored) {
      // Both windows' activation settles in their own threads: ask again
      // until it holds.
      ASSERT_TRUE(wait_for("the other window in front and above", [&] {
        if (GetForegroundWindow() == own.window() && lies_below(target, own.window())) return true;
        SetWindowPos(target, own.window(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetForegroundWindow(own.window());
        return false;
      }));
    }

    const auto answer = place_window(desktop_, kApp, c.preset);
    ASSERT_TRUE(answer) << answer.error().message;
    // Restoring may still be settling in the X11 driver: wait for the place.
    const std::vector<LONG> expected{c.expected.left, c.expected.top, c.expected.right,
                                     c.expected.bottom};
    std::vector<LONG> placed;
    EXPECT_TRUE(wait_for("the exact rectangle", [&] {
      RECT rect{};
      GetWindowRect(target, &rect);
      placed = {rect.left, rect.top, rect.right, rect.bottom};
      return placed == expected;
    }));
    EXPECT_EQ(placed, expected);
    EXPECT_FALSE(IsZoomed(target));
    EXPECT_FALSE(IsIconic(target));
    if (!restored) {
      EXPECT_EQ(GetForegroundWindow(), own.window());
      EXPECT_TRUE(lies_below(target, own.window()));
    }
    TearDown();
    windows_.clear();
  }
}

// Destroys the window just before it is placed.
class VanishingDesktop final : public Win32Desktop {
 public:
  explicit VanishingDesktop(HWND victim) : victim_(victim) {}
  webshell::Result<Rect> work_area() override {
    DestroyWindow(victim_);
    return Win32Desktop::work_area();
  }

 private:
  HWND victim_;
};

TEST_F(Win32DesktopTest, PlacingAVanishedWindowReportsTheStepAndWindowsText) {
  HWND target = create_window(L"Osctl vanishing", SW_SHOWNORMAL);
  VanishingDesktop desktop(target);
  const auto answer = place_window(desktop, kApp, "full");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "placement : Invalid window handle. (0x80070578)");
}

TEST_F(Win32DesktopTest, PlacementFailureCarriesTheCallsOwnCode) {
  HWND destroyed = create_window(L"Osctl destroyed", SW_SHOWNORMAL);
  DestroyWindow(destroyed);
  struct Case {
    const char* name;
    HWND window;
    const char* ending;
  } cases[] = {
      {"a destroyed window", destroyed, "(0x80070578)"},
      // SetWindowPos refuses the desktop window without setting a code.
      {"the desktop window", GetDesktopWindow(), "(0x00000000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_ACCESS_DENIED);  // left by an earlier call
    const auto moved = desktop_.move_resize(id_of(c.window), Placement{0, 0, 100, 100});
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().message.ends_with(c.ending)) << moved.error().message;
  }
}

TEST(WindowsErrorText, SystemMessageThenHresult) {
  // Wine and Windows word some messages differently; the shape is fixed.
  struct Case {
    std::uint32_t last_error;
    const char* pattern;
  } cases[] = {
      {5, R"(^\S.*\S \(0x80070005\)$)"},
      {1400, R"(^Invalid window handle\. \(0x80070578\)$)"},
      {0, R"(^(\S.*\S )?\(?0x00000000\)?$)"},
      {0x80004005, R"(^\S.*\S \(0x80004005\)$)"},
      {0x3FFF, R"(^0x80073FFF$)"},  // no system message for it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_error);
    const std::string text = windows_error_text(c.last_error);
    EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
}

TEST(UnicodeLower, WindowsCaseMapping) {
  EXPECT_EQ(unicode_lower("Report - JUNE"), "report - june");
  EXPECT_EQ(unicode_lower("\xC3\x89TAT"), "\xC3\xA9tat");
  EXPECT_EQ(unicode_lower(""), "");
}

}  // namespace
}  // namespace osctl

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == osctl::kOwnWindowFlag) {
    return osctl::run_own_window(argv[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
