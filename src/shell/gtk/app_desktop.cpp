// What App offers beyond windows: PNG pictures, the work area, menus and
// the program's notification-area icon.

#include <gtk/gtk.h>

#include "gobject_ptr.hpp"
#include "shell_app.hpp"

namespace webshell::gtk {

Result<Image> ShellApp::decode_png(std::span<const uint8_t> png) {
  assert_loop_thread();
  // Hands the bytes to decode_png_image and returns its result unchanged.
  return decode_png_image(png);
}

Result<LogicalRect> ShellApp::primary_work_area() {
  assert_loop_thread();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("no display");
  // Prefers the primary monitor and falls back to the first one when the display names no primary;
  // the work area comes back as a logical rectangle.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return make_error("no monitor");
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return LogicalRect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

Result<MenuItem> ShellApp::create_menu_item(std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator) {
  assert_loop_thread();
  // An empty id is refused because menu events are reported to the program by id.
  if (id.empty()) return make_error("a menu item needs an id");
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> ShellApp::create_menu(std::vector<MenuItem> items) {
  assert_loop_thread();
  return Menu{std::move(items)};
}

Result<void> ShellApp::create_tray(TrayOptions options) {
  assert_loop_thread();
  // The image must hold four bytes for each pixel, so a 16 by 16 icon needs exactly 1024 bytes;
  // the width is widened to size_t before multiplying.
  if (options.icon.rgba.size() != size_t{options.icon.width} * options.icon.height * 4)
    return make_error("the notification-area image is not RGBA");
  auto handler = options.on_menu_event;
  // The handler is copied into the callback, which drops clicks once the shell has started
  // exiting.
  auto item = StatusNotifierItem::create(options, [handler](const std::string& id) {
    if (handler && !g_exiting.load()) handler(id);
  });
  if (!item) return item.error();
  // The item stays alive only while trays_ holds it.
  trays_.push_back(std::move(*item));
  return {};
}

}  // namespace webshell::gtk
