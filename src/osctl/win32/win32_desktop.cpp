/*
 * Implements the Desktop interface over user32 and kernel32, where a window id is an HWND carried
 * as an integer and converted by to_hwnd and to_id. for_each_window runs EnumWindows through a
 * callback that holds the visitor and the first exception it threw, then rethrows that exception
 * once EnumWindows has returned. Calls that can fail clear the thread's last error first and turn
 * GetLastError into text through windows_error_text. Read-only queries such as title and
 * executable_path return an empty string instead of an error when Windows gives nothing.
 */
#include "osctl/win32/win32_desktop.hpp"

#include <windows.h>

#include <exception>
#include <vector>

#include "osctl/commands.hpp"
#include "osctl/text.hpp"
#include "osctl/win32/windows_error_text.hpp"

namespace osctl {
namespace {

// Enough access for QueryFullProcessImageNameW, which is all executable_path asks of the process.
constexpr DWORD kQueryLimitedInformation = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
// Room in UTF-16 units for the image path, terminator included.
constexpr DWORD kImagePathUnits = 260;

HWND to_hwnd(WindowId window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

WindowId to_id(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

// Reaches the callback as its LPARAM and lives on for_each_window's stack for the whole
// EnumWindows call.
struct Enumeration {
  const std::function<void(WindowId)>* visit;
  std::exception_ptr failure;
};

// Exceptions must not unwind through user32's frames: keep the first one
// and stop the enumeration.
BOOL CALLBACK on_enum_window(HWND hwnd, LPARAM param) noexcept {
  // param is the address of the Enumeration built in for_each_window.
  auto* enumeration = reinterpret_cast<Enumeration*>(param);
  try {
    (*enumeration->visit)(to_id(hwnd));
  } catch (...) {
    enumeration->failure = std::current_exception();
    return FALSE;
  }
  return TRUE;
}

// The failure of a call made right after SetLastError(0): a call that fails
// without setting a code then gives 0, not a code left by an earlier call.
webshell::Error last_error() { return webshell::Error{windows_error_text(GetLastError())}; }

std::string decode(const wchar_t* units, std::size_t count) {
  return utf16_to_utf8(std::u16string(units, units + count));
}

}  // namespace

webshell::Result<void> Win32Desktop::for_each_window(const std::function<void(WindowId)>& visit) {
  Enumeration enumeration{&visit, nullptr};
  SetLastError(0);
  const BOOL done = EnumWindows(&on_enum_window, reinterpret_cast<LPARAM>(&enumeration));
  // A visitor's exception wins: the callback returned FALSE for it, which also makes EnumWindows
  // report failure, so it is rethrown before done is looked at.
  if (enumeration.failure) std::rethrow_exception(enumeration.failure);
  // Without a caught exception, a FALSE result becomes the last error's text.
  if (!done) return last_error();
  return {};
}

// A null parent gives the topmost window in the desktop's Z order.
WindowId Win32Desktop::top_window() { return to_id(GetTopWindow(nullptr)); }

WindowId Win32Desktop::window_below(WindowId window) {
  // A null result at the bottom of the stack becomes id 0.
  return to_id(GetWindow(to_hwnd(window), GW_HWNDNEXT));
}

WindowId Win32Desktop::foreground_window() { return to_id(GetForegroundWindow()); }

bool Win32Desktop::is_visible(WindowId window) { return IsWindowVisible(to_hwnd(window)) != 0; }

bool Win32Desktop::is_tool_window(WindowId window) {
  // Only the WS_EX_TOOLWINDOW bit of the extended style is tested.
  return (GetWindowLongPtrW(to_hwnd(window), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
}

std::string Win32Desktop::title(WindowId window) {
  const int length = GetWindowTextLengthW(to_hwnd(window));
  if (length <= 0) return {};
  // One unit more than length, for the terminator that GetWindowTextW writes.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(to_hwnd(window), buffer.data(), length + 1);
  if (copied <= 0) return {};
  // Only the copied units are decoded, which can be fewer than length if the title changed in
  // between.
  return decode(buffer.data(), static_cast<std::size_t>(copied));
}

std::string Win32Desktop::executable_path(WindowId window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(to_hwnd(window), &pid);
  // pid stays 0 when the window handle is not valid, so the path is empty.
  if (pid == 0) return {};
  HANDLE process = OpenProcess(kQueryLimitedInformation, FALSE, pid);
  if (process == nullptr || process == INVALID_HANDLE_VALUE) return {};
  std::vector<wchar_t> buffer(kImagePathUnits, L'\0');
  DWORD size = kImagePathUnits;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer.data(), &size);
  // The handle is closed before ok is checked, so both outcomes release it.
  CloseHandle(process);
  // A longer path fails the query: the window then has no name.
  if (!ok) return {};
  // size now holds the units written, without the terminator.
  return decode(buffer.data(), size);
}

bool Win32Desktop::is_minimized(WindowId window) { return IsIconic(to_hwnd(window)) != 0; }

bool Win32Desktop::is_maximized(WindowId window) { return IsZoomed(to_hwnd(window)) != 0; }

void Win32Desktop::restore(WindowId window) { ShowWindow(to_hwnd(window), SW_RESTORE); }

void Win32Desktop::bring_to_front(WindowId window) { SetForegroundWindow(to_hwnd(window)); }

webshell::Result<Rect> Win32Desktop::work_area() {
  RECT area{};
  SetLastError(0);
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return last_error();
  return Rect{area.left, area.top, area.right, area.bottom};
}

webshell::Result<void> Win32Desktop::move_resize(WindowId window, const Placement& placement) {
  SetLastError(0);
  // SWP_NOZORDER ignores the null insert-after handle and keeps the stack order; SWP_NOACTIVATE
  // leaves focus where it is.
  if (!SetWindowPos(to_hwnd(window), nullptr, placement.x, placement.y, placement.width,
                    placement.height, SWP_NOZORDER | SWP_NOACTIVATE)) {
    return last_error();
  }
  return {};
}

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace osctl
