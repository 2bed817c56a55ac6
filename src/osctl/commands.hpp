// The window-control commands: list the other applications' windows,
// name the window in front, bring an application's window to the front and
// place it on a region of the work area.
//
// All of them run synchronously on the main thread, inside the command
// router, and read the desktop anew on every call. Their failures are the
// command's error text exactly (Error::message).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "osctl/desktop.hpp"
#include "webshell/result.hpp"

namespace osctl {

// Answers keep their keys in this order, so they are ordered_json.
using Json = nlohmann::ordered_json;

// One window of the listing.
struct WindowEntry {
  std::string app;    // never empty in a listing
  std::string title;  // untrimmed
  friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// The window the user works in, passing over this program's own windows.
struct FrontWindow {
  std::string app;  // may be empty
  std::string title;
  std::string url;        // always empty
  bool restored = false;  // true when it lies below the foreground window
  friend bool operator==(const FrontWindow&, const FrontWindow&) = default;
};

Json to_json(const WindowEntry& entry);  // {app, title}
Json to_json(const FrontWindow& front);  // {app, title, url, restored}

// The typed bodies.
webshell::Result<std::vector<WindowEntry>> list_windows(Desktop& desktop);
webshell::Result<FrontWindow> front_window(Desktop& desktop);
// The first user window in z-order whose application name equals app (ASCII
// letters folded), preferring one whose title contains the trimmed,
// lower-cased title filter; kNoWindow when none. Own windows included.
WindowId find_app_window(Desktop& desktop, std::string_view app,
                         std::optional<std::string_view> title);
// The bodies of os_focus_window and os_place_window: the router has read
// and type-checked their arguments (an absent or null title is nullopt).
webshell::Result<void> focus_window(Desktop& desktop, std::string_view app,
                                    std::optional<std::string_view> title);
webshell::Result<void> place_window(Desktop& desktop, std::string_view app,
                                    std::string_view preset);

// The answers of the reading commands, as the router sends them.
webshell::Result<Json> os_list_windows(Desktop& desktop);
webshell::Result<Json> os_front_window(Desktop& desktop);

// The platform's desktop, with its own connection to the window system.
// Main thread only; the caller owns it.
std::unique_ptr<Desktop> make_desktop();

}  // namespace osctl
