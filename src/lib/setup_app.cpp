#include "setup_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "build_settings.hpp"
#include "desk_init_script.hpp"

namespace veltora {

using webshell::Result;

namespace {

// The widget window while the chat is closed, kept this far from the work
// area's bottom-left corner.
constexpr double kWidgetSize = 68;
constexpr double kWidgetMargin = 24;

// An address the program composes from its build settings: a parse failure
// is fatal, with the parser's error.
webshell::Url parse_or_die(const std::string& address) {
  auto url = webshell::Url::parse(address);
  if (!url) {
    std::fprintf(stderr, "invalid address \"%s\": %s\n", address.c_str(),
                 url.error().message.c_str());
    std::fflush(stderr);
    _exit(101);
  }
  return *url;
}

}  // namespace

uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string widget_page_url(std::string_view origin, std::string_view page, uint64_t t) {
  std::string url(origin);
  url += "/assets/borvak/";
  url += page;
  url += "?t=";
  url += std::to_string(t);
  return url;
}

void on_desk_window_event(webshell::App& app, const webshell::WindowEvent& event) {
  if (event.kind == webshell::WindowEventKind::CloseRequested) app.exit(0);
}

Result<void> setup_app(webshell::App& app) {
  const std::string origin(kBuildSettings.service_origin);

  webshell::WindowOptions desk;
  desk.label = kDeskLabel;
  desk.url = parse_or_die(origin + "/app");
  desk.title = "Veltora";
  desk.inner_size = {1440, 900};
  desk.resizable = true;
  desk.center = true;
  desk.init_script = std::string(kDeskInitScript);
  auto desk_window = app.create_window(desk);
  if (!desk_window) return desk_window.error();
  (void)desk_window->on_event(
      [&app](const webshell::WindowEvent& event) { on_desk_window_event(app, event); });

  const uint64_t t = unix_seconds(std::chrono::system_clock::now());
  webshell::WindowOptions widget;
  widget.label = kWidgetLabel;
  widget.url = parse_or_die(widget_page_url(origin, kBuildSettings.shell_widget_page, t));
  widget.title = "Orrabot";
  widget.inner_size = {kWidgetSize, kWidgetSize};
  widget.always_on_top = true;
  widget.decorations = false;
  widget.transparent = true;
  widget.skip_taskbar = true;
  widget.focus = false;
  widget.resizable = false;
  if (auto area = app.primary_work_area()) {
    widget.position = webshell::LogicalPosition{
        area->x + kWidgetMargin, area->y + area->height - kWidgetSize - kWidgetMargin};
  }
  // The widget is a convenience: the program runs on without it.
  (void)app.create_window(widget);

  return {};
}

}  // namespace veltora
