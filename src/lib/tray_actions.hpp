// What the notification-area menu's entries do.
#pragma once

#include <string>

#include "webshell/app.hpp"

namespace veltora {

inline constexpr char kTrayId[] = "borvak_tray";
inline constexpr char kTrayOpen[] = "tray_open";
inline constexpr char kTrayToggle[] = "tray_toggle";
inline constexpr char kTrayQuit[] = "tray_quit";

// Runs on the loop thread for every chosen entry.
void on_tray_menu_event(webshell::App& app, const std::string& id);

}  // namespace veltora
