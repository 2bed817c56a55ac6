// What the notification-area menu's entries do.
#pragma once

#include <string>

#include "webshell/app.hpp"

namespace veltora {

inline constexpr char kTrayId[] = "borvak_tray";
inline constexpr char kTrayOpen[] = "tray_open";
inline constexpr char kTrayToggle[] = "tray_toggle";
inline constexpr char kTrayQuit[] = "tray_quit";

// Opens the chat in the widget window's page (78 bytes, harmless without
// the widget).
inline constexpr char kWidgetOpenScript[] =
    "try{window.OrrabotWidget&&OrrabotWidget.open&&OrrabotWidget.open();}catch(e){}";

// Shows and focuses the widget window and opens its chat.
void open_assistant_widget(webshell::App& app);

// Runs on the loop thread for every chosen entry.
void on_tray_menu_event(webshell::App& app, const std::string& id);

}  // namespace veltora
