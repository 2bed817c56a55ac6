// What the window and webview operations share: the window an operation
// acts on, and geometry as pages read it (physical pixels). Loop thread
// only.
#pragma once

#include <nlohmann/json.hpp>

#include "shell_app.hpp"

namespace webshell::gtk {

// The window an operation acts on: the `label` the page names, else the
// calling page's own window; "window not found" when it is not open.
Result<WindowState*> target_window(ShellApp& app, const Invoke& in);

int scale_of(WindowState* w);
nlohmann::json xy(int x, int y);
nlohmann::json wh(int w, int h);

// The primary monitor, else the first; null without a display.
GdkMonitor* primary_monitor();
// {name, size, position, scaleFactor, workArea}; null for no monitor.
nlohmann::json monitor_json(GdkMonitor* monitor);

}  // namespace webshell::gtk
