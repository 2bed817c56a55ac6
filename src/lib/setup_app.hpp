// The set-up step: the desk window, the widget window, and the
// notification-area icon with its menu.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace veltora {

inline constexpr std::string_view kDeskLabel = "borvak";
inline constexpr std::string_view kWidgetLabel = "orrabot_widget";
inline constexpr std::string_view kPopoverLabel = "popover_content";

// Whole seconds since the Unix epoch; 0 for a clock set before it.
uint64_t unix_seconds(std::chrono::system_clock::time_point now);

// The service's widget page for the shell, with ?t= from |t|.
std::string widget_page_url(std::string_view origin, std::string_view page, uint64_t t);

// Runs once on the loop thread when the loop is ready.
webshell::Result<void> setup_app(webshell::App& app);

// The desk window's event handler: a close request ends the program.
void on_desk_window_event(webshell::App& app, const webshell::WindowEvent& event);

// A later start of the program handed over to this one: the desk window is
// shown and brought to the front; nothing else changes.
void on_second_start(webshell::App& app);

// The widget window's event handler: when the web process of its page has
// ended, the window goes back to the closed widget's size, 68 x 68, with
// its bottom-left corner where it was.
void on_widget_window_event(webshell::App& app, const webshell::WindowEvent& event);

}  // namespace veltora
