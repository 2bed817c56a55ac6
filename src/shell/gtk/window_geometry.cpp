/*
 * Gives the window and webview operations their shared pieces. target_window settles which open
 * window a call acts on. scale_of reads that window's scale factor, and callers multiply GTK's
 * logical pixels by it to get physical ones. xy and wh wrap the numbers in the JSON shapes pages
 * read. monitor_json scales by the monitor's own factor rather than any window's.
 */
#include "window_geometry.hpp"

#include "webshell/op_args.hpp"

namespace webshell::gtk {

using nlohmann::json;

Result<WindowState*> target_window(ShellApp& app, const Invoke& in) {
  // The calling page's own window is the default, and a `label` argument, when given, replaces it.
  std::string label = in.caller.window_label;
  WEBSHELL_ASSIGN(const auto given, OpArgs(in).optional_text("label"));
  if (given) label = *given;
  WindowState* w = app.find(label);
  // An unknown label is an error; it does not fall back to the caller's window.
  if (!w) return make_error(kWindowNotFound);
  return w;
}

int scale_of(WindowState* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w->window)); }

json xy(int x, int y) { return {{"x", x}, {"y", y}}; }
json wh(int w, int h) { return {{"width", w}, {"height", h}}; }

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // With no primary monitor set, monitor 0 is used, and that may be null as well.
  return m ? m : gdk_display_get_monitor(display, 0);
}

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // Geometry and work area come in logical pixels and are each multiplied by this monitor's
  // factor, so a monitor 1920 wide at scale 2 reports 3840.
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {
      {"name", model ? json(model) : json(nullptr)},
      {"size", wh(geometry.width * s, geometry.height * s)},
      {"position", xy(geometry.x * s, geometry.y * s)},
      {"scaleFactor", s},
      {"workArea",
       {{"position", xy(work.x * s, work.y * s)}, {"size", wh(work.width * s, work.height * s)}}}};
}

}  // namespace webshell::gtk
