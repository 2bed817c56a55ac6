/*
 * Implements the window-control commands on top of an abstract Desktop: listing windows, finding
 * the front window, and focusing or placing an application's window. Windows are filtered and
 * named through the identity helpers. The z-order is walked with walk_down, which stops on a
 * repeated window. Platform failures come back as webshell errors, with step_error putting the
 * step's name in front. The typed bodies return structs, which the os_ wrappers turn into ordered
 * JSON.
 */
#include "osctl/commands.hpp"

#include <unordered_set>

#include "osctl/identity.hpp"
#include "osctl/placement.hpp"
#include "osctl/text.hpp"

namespace osctl {
namespace {

constexpr std::string_view kNoFrontWindow = "aucune autre fenêtre au premier plan";
constexpr std::string_view kNoApplication = "application non précisée";
constexpr std::string_view kWindowNotFound = "fenêtre introuvable";

// Joins step and cause with " : ". For example, step "placement" and cause "Access denied" give
// "placement : Access denied".
webshell::Error step_error(std::string_view step, const webshell::Error& cause) {
  std::string message(step);
  message += " : ";
  message += cause.message;
  return webshell::Error{std::move(message)};
}

// Calls visit for each window from start down the z-order. Windows can
// reorder while we walk, so a window met twice ends the walk instead of
// looping for ever.
template <class Visit>
void walk_down(Desktop& desktop, WindowId start, Visit visit) {
  std::unordered_set<WindowId> seen;
  // seen.insert(...).second is false for a window already visited, which ends the walk. visit
  // returning false ends it early.
  for (WindowId w = start; w != kNoWindow && seen.insert(w).second; w = desktop.window_below(w)) {
    if (!visit(w)) return;
  }
}

// Unlike find_app_window, this passes over windows whose executable stem is one of this program's
// names.
bool qualifies_as_front(Desktop& desktop, WindowId window) {
  return is_user_window(desktop, window) && !is_own_process(window_exe_stem(desktop, window));
}

}  // namespace

Json to_json(const WindowEntry& entry) {
  Json j = Json::object();
  j["app"] = entry.app;
  j["title"] = entry.title;
  return j;
}

Json to_json(const FrontWindow& front) {
  Json j = Json::object();
  j["app"] = front.app;
  j["title"] = front.title;
  j["url"] = front.url;
  j["restored"] = front.restored;
  return j;
}

webshell::Result<std::vector<WindowEntry>> list_windows(Desktop& desktop) {
  std::vector<WindowEntry> entries;
  auto enumerated = desktop.for_each_window([&](WindowId w) {
    // Windows whose executable is unknown (empty stem) are left out, so every listed entry has a
    // nonempty app.
    if (!is_user_window(desktop, w)) return;
    std::string app = window_exe_stem(desktop, w);
    if (app.empty() || is_own_process(app)) return;
    // The title may have changed since the test above; the entry gets the
    // one read now.
    entries.push_back(WindowEntry{std::move(app), window_title(desktop, w)});
  });
  if (!enumerated) return step_error("EnumWindows", enumerated.error());
  return entries;
}

webshell::Result<FrontWindow> front_window(Desktop& desktop) {
  const WindowId foreground = desktop.foreground_window();
  if (foreground == kNoWindow) return webshell::make_error(std::string(kNoFrontWindow));
  WindowId chosen = kNoWindow;
  // Takes the first qualifying window at or below the foreground one. When the foreground window
  // is this program's, the one beneath it is reported with restored set.
  walk_down(desktop, foreground, [&](WindowId w) {
    if (!qualifies_as_front(desktop, w)) return true;
    chosen = w;
    return false;
  });
  if (chosen == kNoWindow) return webshell::make_error(std::string(kNoFrontWindow));
  return FrontWindow{window_exe_stem(desktop, chosen), window_title(desktop, chosen), "",
                     chosen != foreground};
}

WindowId find_app_window(Desktop& desktop, std::string_view app,
                         std::optional<std::string_view> title) {
  std::vector<WindowId> matches;
  // Collects every user window of app from the top down, so matches stay in z-order and the
  // fallback below is the topmost one.
  walk_down(desktop, desktop.top_window(), [&](WindowId w) {
    if (is_user_window(desktop, w) && ascii_iequal(window_exe_stem(desktop, w), app)) {
      matches.push_back(w);
    }
    return true;
  });
  if (matches.empty()) return kNoWindow;
  // A title made only of white space counts as no filter. The test is a case-folded substring
  // match, so the filter "report" finds a window titled "Annual Report".
  const std::string_view trimmed = title ? trim_white_space(*title) : std::string_view();
  if (!trimmed.empty()) {
    const std::string needle = unicode_lower(trimmed);
    for (const WindowId w : matches) {
      if (unicode_lower(window_title(desktop, w)).find(needle) != std::string::npos) {
        return w;
      }
    }
  }
  return matches.front();
}

webshell::Result<void> focus_window(Desktop& desktop, std::string_view app,
                                    std::optional<std::string_view> title) {
  if (trim_white_space(app).empty()) return webshell::make_error(std::string(kNoApplication));
  const WindowId w = find_app_window(desktop, app, title);
  if (w == kNoWindow) return webshell::make_error(std::string(kWindowNotFound));
  // Neither restore nor bring_to_front reports its outcome, so success here means only that a
  // matching window was found.
  if (desktop.is_minimized(w)) desktop.restore(w);
  desktop.bring_to_front(w);
  return {};
}

webshell::Result<void> place_window(Desktop& desktop, std::string_view app,
                                    std::string_view preset_name) {
  // The app and preset are checked before any window is touched, and the work area is read before
  // restoring. A failure in any of these leaves the window unchanged.
  if (trim_white_space(app).empty()) return webshell::make_error(std::string(kNoApplication));
  const auto preset = preset_rect(preset_name);
  if (!preset) return preset.error();
  const WindowId w = find_app_window(desktop, app, std::nullopt);
  if (w == kNoWindow) return webshell::make_error(std::string(kWindowNotFound));
  const auto area = desktop.work_area();
  if (!area) return step_error("zone de travail", area.error());
  if (desktop.is_maximized(w) || desktop.is_minimized(w)) desktop.restore(w);
  const auto moved = desktop.move_resize(w, preset_placement(*area, *preset));
  if (!moved) return step_error("placement", moved.error());
  return {};
}

webshell::Result<Json> os_list_windows(Desktop& desktop) {
  auto entries = list_windows(desktop);
  if (!entries) return entries.error();
  Json answer = Json::array();
  for (const WindowEntry& entry : *entries) answer.push_back(to_json(entry));
  return answer;
}

webshell::Result<Json> os_front_window(Desktop& desktop) {
  auto front = front_window(desktop);
  if (!front) return front.error();
  return to_json(*front);
}

}  // namespace osctl
