#include "setup_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "build_settings.hpp"
#include "desk_init_script.hpp"
#include "icon_data.hpp"
#include "tray_actions.hpp"

namespace veltora {

using webshell::Result;

namespace {

// The widget window while the chat is closed, kept this far from the work
// area's bottom-left corner.
constexpr double kWidgetSize = 68;
constexpr double kWidgetMargin = 24;

// What the desk shows while the service is out of reach, until its page
// loads again by itself. No script: it is shown at the desk's address.
constexpr char kUnreachablePage[] = R"(<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Veltora</title>
<style>
html{background:#eef2f6;color:#26323d;font:16px/1.5 sans-serif}
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center}
main{max-width:32em;padding:2em;text-align:center}
h1{font-size:1.4em;font-weight:600;margin:0 0 .5em}
</style></head>
<body><main>
<h1>Le service Veltora est injoignable</h1>
<p>La connexion au service n'a pas pu être établie. Veltora réessaie de lui-même
et affichera la page dès que le service répondra.</p>
</main></body></html>
)";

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

void on_second_start(webshell::App& app) {
  auto desk = app.get_window(kDeskLabel);
  if (!desk) return;
  // Convenience steps: a failure is ignored.
  (void)desk->show();
  (void)desk->set_focus();
}

void on_widget_window_event(webshell::App& app, const webshell::WindowEvent& event) {
  if (event.kind != webshell::WindowEventKind::PageProcessEnded) return;
  auto widget = app.get_window(kWidgetLabel);
  if (!widget) return;
  // The page comes back with the chat closed: so does its window, with its
  // bottom-left corner where it is. Convenience steps: failures are ignored.
  auto position = widget->outer_position();
  auto size = widget->inner_size();
  auto scale = widget->scale_factor();
  if (position && size && scale && *scale > 0 &&
      (size->width != kWidgetSize * *scale || size->height != kWidgetSize * *scale)) {
    (void)widget->set_position(webshell::LogicalPosition{
        position->x / *scale, (position->y + size->height) / *scale - kWidgetSize});
  }
  (void)widget->set_size({kWidgetSize, kWidgetSize});
  (void)widget->set_resizable(false);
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
  desk.load_again_when_unreachable = true;
  desk.unreachable_page = kUnreachablePage;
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
  widget.reload_first_address = true;
  // Out of reach, the widget shows nothing rather than an error page.
  widget.load_again_when_unreachable = true;
  if (auto area = app.primary_work_area()) {
    widget.position = webshell::LogicalPosition{
        area->x + kWidgetMargin, area->y + area->height - kWidgetSize - kWidgetMargin};
  }
  // The widget is a convenience: the program runs on without it.
  if (auto widget_window = app.create_window(widget)) {
    (void)widget_window->on_event(
        [&app](const webshell::WindowEvent& event) { on_widget_window_event(app, event); });
  }

  // The tray image: a copy of the default window icon, else the built-in
  // picture; without either the program runs with no icon and no menu.
  webshell::Image image;
  if (app.default_window_icon()) {
    image = *app.default_window_icon();
  } else {
    std::span<const uint8_t> png = kTrayPng;
    if (kBuildSettings.test_bad_tray_png) png = png.subspan(0, 64);
    auto decoded = app.decode_png(png);
    if (!decoded) return {};
    image = std::move(*decoded);
  }

  std::vector<webshell::MenuItem> items;
  const std::pair<const char*, const char*> entries[] = {
      {kTrayOpen, "Ouvrir l'assistant"},
      {kTrayToggle, "Afficher / masquer le blob"},
      {kTrayQuit, "Quitter"},
  };
  for (const auto& [id, text] : entries) {
    auto item = app.create_menu_item(id, text, true, std::nullopt);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  auto menu = app.create_menu(std::move(items));
  if (!menu) return menu.error();

  webshell::TrayOptions tray;
  tray.id = kTrayId;
  tray.icon = std::move(image);
  tray.tooltip = "Veltora \u2014 Assistant";
  tray.menu = std::move(*menu);
  tray.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  return app.create_tray(std::move(tray));
}

}  // namespace veltora
