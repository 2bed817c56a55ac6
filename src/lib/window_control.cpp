#include "window_control.hpp"

#include "osctl/commands.hpp"

namespace veltora {

using webshell::Result;
using Json = nlohmann::ordered_json;

namespace {

// One connection to the window system, opened on first use on the loop
// thread, where these commands run.
osctl::Desktop& desktop() {
  static std::unique_ptr<osctl::Desktop> d = osctl::make_desktop();
  return *d;
}

}  // namespace

Result<Json> os_list_windows(const CommandCall&) { return osctl::os_list_windows(desktop()); }

Result<Json> os_front_window(const CommandCall&) { return osctl::os_front_window(desktop()); }

Result<Json> os_focus_window(const CommandCall& call) {
  const auto& title = call.args.optional_text("title");
  auto done = osctl::focus_window(desktop(), call.args.text("app"),
                                  title ? std::optional<std::string_view>(*title) : std::nullopt);
  if (!done) return done.error();
  return Json(nullptr);
}

Result<Json> os_place_window(const CommandCall& call) {
  auto done = osctl::place_window(desktop(), call.args.text("app"), call.args.text("preset"));
  if (!done) return done.error();
  return Json(nullptr);
}

}  // namespace veltora
