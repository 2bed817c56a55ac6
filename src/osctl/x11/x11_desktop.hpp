// The desktop on X11: an EWMH window manager's view of the managed client
// windows, through a connection of our own (never GDK's).
#pragma once

#include <memory>

#include "osctl/desktop.hpp"

namespace osctl {

// A walk asks for what the rules read of every window it may visit before
// it waits for any reply (two round trips for any number of windows); the
// reads that follow answer from those replies until the next walk begins or
// an action (restore, bring_to_front, move_resize) changes the desktop. A
// window that has gone in between reads as invisible and empty.
//
// The work area is the primary RandR monitor's rectangle (the first
// monitor's when none is primary) within _NET_WORKAREA, which spans them
// all.
//
// Error texts: an X error gives "<request>: <X's text> (<error code>)", a
// missing window-manager hint "X_GetProperty: <hint> not set (0)".
class X11Desktop : public Desktop {
 public:
  // Connects to display_name, or to $DISPLAY when null. Without a display
  // every call finds no window and every fallible call fails.
  explicit X11Desktop(const char* display_name = nullptr);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  webshell::Result<void> for_each_window(const std::function<void(WindowId)>& visit) override;
  WindowId top_window() override;
  WindowId window_below(WindowId window) override;
  WindowId foreground_window() override;
  bool is_visible(WindowId window) override;
  bool is_tool_window(WindowId window) override;
  std::string title(WindowId window) override;
  std::string executable_path(WindowId window) override;
  bool is_minimized(WindowId window) override;
  bool is_maximized(WindowId window) override;
  void restore(WindowId window) override;
  void bring_to_front(WindowId window) override;
  webshell::Result<Rect> work_area() override;
  webshell::Result<void> move_resize(WindowId window, const Placement& placement) override;

 private:
  struct Connection;  // defined in x11_desktop.cpp
  std::unique_ptr<Connection> connection_;
};

}  // namespace osctl
