// The window manager as OS window control sees it: top-level windows of every
// application, read and moved one call at a time. One implementation per
// platform (x11/, win32/); the rules and the commands are written once on top.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "webshell/result.hpp"

namespace osctl {

// A top-level window handle (HWND, X11 Window). Valid only within one
// command: the window may vanish at any moment, and every call on a vanished
// window gives the empty text, false or an error.
using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;

// A rectangle by its edges, as Windows' RECT.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// An outer window rectangle by position and size, as SetWindowPos takes it.
struct Placement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Every method runs on the thread that runs the commands (the main thread).
// Each walk reads the desktop anew: for_each_window, top_window and
// foreground_window begin one, and a platform may answer the per-window
// reads that follow from replies it asked for all at once when the walk
// began; nothing is kept from one walk to the next. Failures carry
// the platform's error text (windows_error_text on Windows) in
// Error::message, without the name of the failed step.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Calls visit once for each top-level window, top of the z-order first
  // (EnumWindows). Fails only when the enumeration itself fails.
  virtual webshell::Result<void> for_each_window(const std::function<void(WindowId)>& visit) = 0;
  // The window at the top of the z-order, or kNoWindow (GetTopWindow).
  virtual WindowId top_window() = 0;
  // The window just below in the z-order, or kNoWindow (GW_HWNDNEXT).
  virtual WindowId window_below(WindowId window) = 0;
  // The window the user works in, or kNoWindow (GetForegroundWindow).
  virtual WindowId foreground_window() = 0;

  // Shown by its application; a minimised window counts as visible.
  virtual bool is_visible(WindowId window) = 0;
  // A tool window (palettes, docks, windows kept off the taskbar).
  virtual bool is_tool_window(WindowId window) = 0;
  // The caption, untrimmed, as valid UTF-8; "" when none or unreadable.
  virtual std::string title(WindowId window) = 0;
  // Full path of the executable of the window's process, as valid UTF-8;
  // "" when the process cannot be identified.
  virtual std::string executable_path(WindowId window) = 0;
  virtual bool is_minimized(WindowId window) = 0;
  virtual bool is_maximized(WindowId window) = 0;

  // Un-minimises or un-maximises (SW_RESTORE). Outcome not reported.
  virtual void restore(WindowId window) = 0;
  // Makes it the foreground window (SetForegroundWindow). Outcome not
  // reported: the platform may refuse.
  virtual void bring_to_front(WindowId window) = 0;
  // The primary monitor's work area (SPI_GETWORKAREA).
  virtual webshell::Result<Rect> work_area() = 0;
  // Moves and sizes the outer window without changing the z-order and
  // without activating it (SetWindowPos, SWP_NOZORDER | SWP_NOACTIVATE).
  virtual webshell::Result<void> move_resize(WindowId window, const Placement& placement) = 0;
};

}  // namespace osctl
