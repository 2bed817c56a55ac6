// The window area of the shell's own operations: queries and actions on a
// window, the calling page's own unless the page names another by label.

#include <string_view>
#include <unordered_map>

#include "shell_app.hpp"
#include "shell_op.hpp"
#include "window_geometry.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

// The GDK window exists only once the widget is realized; before that the state is empty, so the
// fullscreen and minimized queries both answer false.
GdkWindowState gdk_state(WindowState* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

// ---- queries ----

Result<void> win_available_monitors(ShellApp&, Invoke& in) {
  // Monitors go in in the display's own order, and with no display the answer is an empty array.
  json out = json::array();
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return answer(in, out);
}

Result<void> win_current_monitor(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
  GdkDisplay* display = gdk_display_get_default();
  // The monitor under a realized window is used, else the primary (or first) one; monitor_json
  // turns a null monitor into null.
  return answer(in, monitor_json(gw && display ? gdk_display_get_monitor_at_window(display, gw)
                                               : primary_monitor()));
}

Result<void> win_primary_monitor(ShellApp&, Invoke& in) {
  return answer(in, monitor_json(primary_monitor()));
}

Result<void> win_monitor_from_point(ShellApp&, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(const json* value, a.require("value"));
  GdkMonitor* primary = primary_monitor();
  // The point comes in physical pixels and is divided by the primary monitor's factor into GDK's
  // logical space. Points on monitors of another scale are therefore divided by the primary's
  // factor too.
  const int s = primary ? gdk_monitor_get_scale_factor(primary) : 1;
  WEBSHELL_ASSIGN(const double px, a.member_number(*value, "x"));
  WEBSHELL_ASSIGN(const double py, a.member_number(*value, "y"));
  // Clamping before the integer division keeps huge or negative inputs in range; at scale 2, x
  // 3000 becomes 1500 and x 3001 also becomes 1500.
  int x = clamp_to(px, kMinCoord, kMaxCoord) / s;
  int y = clamp_to(py, kMinCoord, kMaxCoord) / s;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  GdkRectangle g{};
  if (m) gdk_monitor_get_geometry(m, &g);
  // GDK answers the nearest monitor for a point outside all of them, so the point is checked
  // against that monitor's geometry. The right and bottom edges are outside, and a miss answers
  // null.
  bool inside = m && x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height;
  return answer(in, inside ? monitor_json(m) : json(nullptr));
}

Result<void> win_cursor_position(ShellApp&, Invoke& in) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a display, seat or pointer the call fails rather than answering a zero position.
  if (!pointer) return make_error("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* m = primary_monitor();
  // The position is in logical screen coordinates and is scaled by the primary monitor's factor,
  // whichever monitor the pointer is on.
  const int s = m ? gdk_monitor_get_scale_factor(m) : 1;
  return answer(in, xy(x * s, y * s));
}

Result<void> win_get_all_windows(ShellApp& app, Invoke& in) {
  // Only the labels are answered, without the label/windowLabel pairs the webview list gives.
  return answer(in, app.window_labels());
}

Result<void> win_inner_position(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  int x = 0, y = 0;
  // This is the client area's origin on screen; an unrealized window answers 0,0.
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window)))
    gdk_window_get_origin(gw, &x, &y);
  return answer(in, xy(x * scale_of(w), y * scale_of(w)));
}

Result<void> win_outer_position(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  int x = 0, y = 0;
  // The frame extents include the window manager's decoration. Before realization the window's own
  // position is used instead, which leaves the frame out.
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(w->window, &x, &y);
  }
  return answer(in, xy(x * scale_of(w), y * scale_of(w)));
}

Result<void> win_inner_size(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  int width = 0, height = 0;
  // The client size without decoration, in logical pixels, taken from GTK whether or not the
  // window is realized.
  gtk_window_get_size(w->window, &width, &height);
  return answer(in, wh(width * scale_of(w), height * scale_of(w)));
}

Result<void> win_outer_size(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  int width = 0, height = 0;
  // The outer size is the frame's size when realized, else the client size.
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(w->window, &width, &height);
  }
  return answer(in, wh(width * scale_of(w), height * scale_of(w)));
}

Result<void> win_scale_factor(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  // The integer factor is answered as a floating-point number.
  return answer(in, double(scale_of(w)));
}

Result<void> win_title(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  const char* title = gtk_window_get_title(w->window);
  // A window without a title answers an empty string, not null.
  return answer(in, title ? title : "");
}

Result<void> win_theme(ShellApp&, Invoke& in) {
  gboolean dark = FALSE;
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name,
                 nullptr);
  // The theme counts as dark when dark is preferred or the theme name ends in "-dark", as in
  // Adwaita-dark. With no settings object it is light, and g_free accepts the null name in that
  // case.
  bool is_dark = dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  return answer(in, is_dark ? "dark" : "light");
}

// Every query settles its target window first, so an unknown label fails even for queries that
// never read w; the expression is narrowed to bool.
#define WINDOW_QUERY(fn, expr)                                                \
  Result<void> fn(ShellApp& app, Invoke& in) {                                \
    WEBSHELL_ASSIGN([[maybe_unused]] WindowState* w, target_window(app, in)); \
    return answer(in, bool(expr));                                            \
  }

// This reads the shell's own flag, set by win_set_always_on_top, not anything read back from the
// window manager.
WINDOW_QUERY(win_is_always_on_top, w->always_on_top)
WINDOW_QUERY(win_is_closable, gtk_window_get_deletable(w->window))
WINDOW_QUERY(win_is_decorated, gtk_window_get_decorated(w->window))
WINDOW_QUERY(win_is_enabled, gtk_widget_get_sensitive(GTK_WIDGET(w->window)))
WINDOW_QUERY(win_is_focused, gtk_window_is_active(w->window))
WINDOW_QUERY(win_is_fullscreen, gdk_state(w) & GDK_WINDOW_STATE_FULLSCREEN)
WINDOW_QUERY(win_is_maximizable, w->resizable)
WINDOW_QUERY(win_is_maximized, gtk_window_is_maximized(w->window))
WINDOW_QUERY(win_is_minimizable, true)
WINDOW_QUERY(win_is_minimized, gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED)
WINDOW_QUERY(win_is_resizable, w->resizable)
WINDOW_QUERY(win_is_visible, gtk_widget_get_visible(GTK_WIDGET(w->window)))

// ---- actions ----

Result<void> win_center(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m =
      gw && display ? gdk_display_get_monitor_at_window(display, gw) : primary_monitor();
  if (!m) return make_error("no monitor");
  GdkRectangle work{};
  gdk_monitor_get_workarea(m, &work);
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  // The free space is halved with integer division: a work area 1000 wide at x 0 with a window 401
  // wide puts the window at x 299. A window wider than the area gets a place left of it.
  gtk_window_move(w->window, work.x + (work.width - width) / 2,
                  work.y + (work.height - height) / 2);
  return answer(in, nullptr);
}

// Shared by the actions that need only a target window and one WindowOp, which the app carries out
// by the window's label.
Result<void> win_simple(ShellApp& app, Invoke& in, WindowOp op) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  WEBSHELL_TRY(app.window_do(w->label, op));
  return answer(in, nullptr);
}

Result<void> win_close(ShellApp& app, Invoke& in) { return win_simple(app, in, WindowOp::Close); }
Result<void> win_hide(ShellApp& app, Invoke& in) { return win_simple(app, in, WindowOp::Hide); }
Result<void> win_show(ShellApp& app, Invoke& in) { return win_simple(app, in, WindowOp::Show); }
Result<void> win_set_focus(ShellApp& app, Invoke& in) {
  return win_simple(app, in, WindowOp::SetFocus);
}
Result<void> win_start_dragging(ShellApp& app, Invoke& in) {
  return win_simple(app, in, WindowOp::StartDragging);
}

Result<void> win_set_always_on_top(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  // The value is stored in the state as well as applied, and is_always_on_top answers from that
  // stored flag.
  WEBSHELL_ASSIGN(w->always_on_top, OpArgs(in).boolean("value"));
  gtk_window_set_keep_above(w->window, w->always_on_top);
  return answer(in, nullptr);
}

Result<void> win_set_decorations(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  WEBSHELL_ASSIGN(const bool decorated, OpArgs(in).boolean("value"));
  // Decoration is not kept in the state; is_decorated reads it back from GTK.
  gtk_window_set_decorated(w->window, decorated);
  return answer(in, nullptr);
}

Result<void> win_set_resizable(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  WEBSHELL_ASSIGN(const bool resizable, OpArgs(in).boolean("value"));
  // Unlike decorations, this goes through the app by label rather than straight to GTK.
  WEBSHELL_TRY(app.window_set_resizable(w->label, resizable));
  return answer(in, nullptr);
}

Result<void> win_set_position(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  WEBSHELL_ASSIGN(const json* value, a.require("value"));
  LogicalPosition p;
  // The value object is required, and its x and y must both be numbers.
  WEBSHELL_ASSIGN(p.x, a.member_number(*value, "x"));
  WEBSHELL_ASSIGN(p.y, a.member_number(*value, "y"));
  WEBSHELL_TRY(app.window_set_position(w->label, p));  // clamps
  return answer(in, nullptr);
}

Result<void> win_set_size(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  WEBSHELL_ASSIGN(const json* value, a.require("value"));
  LogicalSize size;
  // The value object is required, and both width and height must be numbers.
  WEBSHELL_ASSIGN(size.width, a.member_number(*value, "width"));
  WEBSHELL_ASSIGN(size.height, a.member_number(*value, "height"));
  WEBSHELL_TRY(app.window_set_size(w->label, size));  // clamps
  return answer(in, nullptr);
}

Result<void> win_internal_toggle_maximize(ShellApp& app, Invoke& in) {
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  // A window that is not resizable is neither maximized nor unmaximized, and the call still
  // answers null.
  if (w->resizable) {
    if (gtk_window_is_maximized(w->window))
      gtk_window_unmaximize(w->window);
    else
      gtk_window_maximize(w->window);
  }
  return answer(in, nullptr);
}

Result<void> win_start_resize_dragging(ShellApp& app, Invoke& in) {
  const OpArgs a(in);
  WEBSHELL_ASSIGN(WindowState * w, target_window(app, in));
  // clang-format off
  static const std::unordered_map<std::string_view, GdkWindowEdge> edges = {
      {"East", GDK_WINDOW_EDGE_EAST},          {"North", GDK_WINDOW_EDGE_NORTH},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"South", GDK_WINDOW_EDGE_SOUTH},        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}, {"West", GDK_WINDOW_EDGE_WEST},
  };
  // clang-format on
  WEBSHELL_ASSIGN(const std::string direction, a.text("value"));
  // Direction names match exactly, case included; any other name is refused on the value argument
  // with the name quoted.
  auto edge = edges.find(direction);
  if (edge == edges.end()) return a.refuse("value", "unknown direction `" + direction + "`");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The resize begins at the pointer's current root position with button 1, as if the press were
  // there, and the edge decides which sides move.
  gtk_window_begin_resize_drag(w->window, edge->second, 1, x, y, GDK_CURRENT_TIME);
  return answer(in, nullptr);
}

// The names pages send are bound to their handlers: queries first, then actions.
constexpr OpBinding kWindow[] = {
    {"plugin:window|available_monitors", win_available_monitors},
    {"plugin:window|current_monitor", win_current_monitor},
    {"plugin:window|cursor_position", win_cursor_position},
    {"plugin:window|get_all_windows", win_get_all_windows},
    {"plugin:window|inner_position", win_inner_position},
    {"plugin:window|inner_size", win_inner_size},
    {"plugin:window|internal_toggle_maximize", win_internal_toggle_maximize},
    {"plugin:window|is_always_on_top", win_is_always_on_top},
    {"plugin:window|is_closable", win_is_closable},
    {"plugin:window|is_decorated", win_is_decorated},
    {"plugin:window|is_enabled", win_is_enabled},
    {"plugin:window|is_focused", win_is_focused},
    {"plugin:window|is_fullscreen", win_is_fullscreen},
    {"plugin:window|is_maximizable", win_is_maximizable},
    {"plugin:window|is_maximized", win_is_maximized},
    {"plugin:window|is_minimizable", win_is_minimizable},
    {"plugin:window|is_minimized", win_is_minimized},
    {"plugin:window|is_resizable", win_is_resizable},
    {"plugin:window|is_visible", win_is_visible},
    {"plugin:window|monitor_from_point", win_monitor_from_point},
    {"plugin:window|outer_position", win_outer_position},
    {"plugin:window|outer_size", win_outer_size},
    {"plugin:window|primary_monitor", win_primary_monitor},
    {"plugin:window|scale_factor", win_scale_factor},
    {"plugin:window|theme", win_theme},
    {"plugin:window|title", win_title},
    {"plugin:window|center", win_center},
    {"plugin:window|close", win_close},
    {"plugin:window|hide", win_hide},
    {"plugin:window|set_always_on_top", win_set_always_on_top},
    {"plugin:window|set_decorations", win_set_decorations},
    {"plugin:window|set_focus", win_set_focus},
    {"plugin:window|set_position", win_set_position},
    {"plugin:window|set_resizable", win_set_resizable},
    {"plugin:window|set_size", win_set_size},
    {"plugin:window|show", win_show},
    {"plugin:window|start_dragging", win_start_dragging},
    {"plugin:window|start_resize_dragging", win_start_resize_dragging},
};

}  // namespace

// The span views a static table, so it stays valid for the program's whole run.
std::span<const OpBinding> window_operations() { return kWindow; }

}  // namespace webshell::gtk
