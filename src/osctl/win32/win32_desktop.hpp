// The desktop on Windows: the window manager through user32 and kernel32.
#pragma once

#include "osctl/desktop.hpp"

namespace osctl {

// Error texts are windows_error_text of the failed call's last error.
class Win32Desktop : public Desktop {
 public:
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
};

}  // namespace osctl
