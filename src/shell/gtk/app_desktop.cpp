// What App offers beyond windows: PNG pictures, the work area, menus and
// the program's notification-area icon.

#include <gtk/gtk.h>

#include "gobject_ptr.hpp"
#include "shell_app.hpp"

namespace webshell::gtk {

Result<Image> ShellApp::decode_png(std::span<const uint8_t> png) {
  GObjectPtr<GdkPixbufLoader> loader = adopt_gobject(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return make_error("no PNG decoder");
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader.get(), &error);
  if (!ok) {
    std::string message = error ? error->message : "cannot decode the PNG image";
    if (error) g_error_free(error);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return make_error(message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // transfer none
  if (!pixbuf) return make_error("cannot decode the PNG image");
  return rgba_of(pixbuf);
}

Result<LogicalRect> ShellApp::primary_work_area() {
  assert_loop_thread();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("no display");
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
  if (id.empty()) return make_error("a menu item needs an id");
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> ShellApp::create_menu(std::vector<MenuItem> items) {
  assert_loop_thread();
  return Menu{std::move(items)};
}

Result<void> ShellApp::create_tray(TrayOptions options) {
  assert_loop_thread();
  if (options.icon.rgba.size() != size_t{options.icon.width} * options.icon.height * 4)
    return make_error("the notification-area image is not RGBA");
  auto handler = options.on_menu_event;
  auto item = StatusNotifierItem::create(options, [handler](const std::string& id) {
    if (handler && !g_exiting.load()) handler(id);
  });
  if (!item) return item.error();
  trays_.push_back(std::move(*item));
  return {};
}

}  // namespace webshell::gtk
