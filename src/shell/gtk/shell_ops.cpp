#include "shell_ops.hpp"

#include <glib.h>

#include <string_view>
#include <unordered_map>

#include "shell_op_args.hpp"
#include "shell_ops_resources.hpp"
#include "webshell/opener.hpp"

namespace webshell::gtk {
namespace {

using nlohmann::json;

constexpr char kShellVersion[] = "1.0.0";

// The window an operation acts on: the `label` the page names, else the
// calling page's own window.
WindowState* target(ShellApp& app, const Invoke& in) {
  std::string label = in.caller.window_label;
  if (auto given = optional_text_arg(in, "label")) label = *given;
  return app.find(label);
}

#define WINDOW_OR_FAIL(name)                       \
  WindowState* name = target(app, in);             \
  if (!name) return in.reply.reject(kWindowNotFound)

int scale_of(WindowState* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w->window)); }

json xy(int x, int y) { return {{"x", x}, {"y", y}}; }
json wh(int w, int h) { return {{"width", w}, {"height", h}}; }

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", wh(geometry.width * s, geometry.height * s)},
          {"position", xy(geometry.x * s, geometry.y * s)},
          {"scaleFactor", s},
          {"workArea",
           {{"position", xy(work.x * s, work.y * s)}, {"size", wh(work.width * s, work.height * s)}}}};
}

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

GdkWindowState gdk_state(WindowState* w) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

// ---- app ----

void app_name(ShellApp& app, Invoke& in) { in.reply.resolve(app.context().config.product_name); }
void app_version(ShellApp& app, Invoke& in) { in.reply.resolve(app.context().config.version); }
void app_identifier(ShellApp& app, Invoke& in) { in.reply.resolve(app.context().config.identifier); }
void app_shell_version(ShellApp&, Invoke& in) { in.reply.resolve(kShellVersion); }
// Not installed from a package here.
void app_bundle_type(ShellApp&, Invoke& in) { in.reply.resolve(nullptr); }
// No application-level events exist on this desktop; registration is kept
// for pages that ask.
void app_register_listener(ShellApp&, Invoke& in) { in.reply.resolve(nullptr); }
void app_remove_listener(ShellApp&, Invoke& in) { in.reply.resolve(nullptr); }

// ---- event ----

void event_listen(ShellApp& app, Invoke& in) {
  std::string event = text_arg(in, "event");
  uint64_t id = id_arg(in, "handler");
  WebKitWebView* view = app.view_of(in.caller.window_label);
  if (!view) return in.reply.reject(kWindowNotFound);
  if (auto added = app.add_listener(view, event, id); !added)
    return in.reply.reject(added.error().message);
  in.reply.resolve(id);
}

void event_unlisten(ShellApp& app, Invoke& in) {
  std::string event = text_arg(in, "event");
  uint64_t id = id_arg(in, "eventId");
  if (WebKitWebView* view = app.view_of(in.caller.window_label)) app.remove_listener(view, event, id);
  in.reply.resolve(nullptr);
}

// The payload as the page sent it; emit writes it out once.
const json& payload_arg(const Invoke& in) {
  static const json kNone;
  auto it = in.args.find("payload");
  return it == in.args.end() ? kNone : *it;
}

void event_emit(ShellApp& app, Invoke& in) {
  std::string event = text_arg(in, "event");
  app.emit(event, payload_arg(in));
  in.reply.resolve(nullptr);
}

void event_emit_to(ShellApp& app, Invoke& in) {
  std::string target_label = text_arg(in, "target");
  std::string event = text_arg(in, "event");
  // A target that is not open hears nothing; that is not the sender's error.
  (void)app.emit_to(target_label, event, payload_arg(in));
  in.reply.resolve(nullptr);
}

// ---- window: queries ----

void win_available_monitors(ShellApp&, Invoke& in) {
  json out = json::array();
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  in.reply.resolve(out);
}

void win_current_monitor(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
  GdkDisplay* display = gdk_display_get_default();
  in.reply.resolve(monitor_json(gw && display ? gdk_display_get_monitor_at_window(display, gw)
                                              : primary_monitor()));
}

void win_primary_monitor(ShellApp&, Invoke& in) { in.reply.resolve(monitor_json(primary_monitor())); }

void win_monitor_from_point(ShellApp&, Invoke& in) {
  const json& value = require(in, "value");
  GdkMonitor* primary = primary_monitor();
  const int s = primary ? gdk_monitor_get_scale_factor(primary) : 1;
  int x = clamp_to(member_number(in, value, "x"), kMinCoord, kMaxCoord) / s;
  int y = clamp_to(member_number(in, value, "y"), kMinCoord, kMaxCoord) / s;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
  GdkRectangle g{};
  if (m) gdk_monitor_get_geometry(m, &g);
  bool inside = m && x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height;
  in.reply.resolve(inside ? monitor_json(m) : json(nullptr));
}

void win_cursor_position(ShellApp&, Invoke& in) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return in.reply.reject("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* m = primary_monitor();
  const int s = m ? gdk_monitor_get_scale_factor(m) : 1;
  in.reply.resolve(xy(x * s, y * s));
}

void win_get_all_windows(ShellApp& app, Invoke& in) { in.reply.resolve(app.window_labels()); }

void win_inner_position(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  int x = 0, y = 0;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window))) gdk_window_get_origin(gw, &x, &y);
  in.reply.resolve(xy(x * scale_of(w), y * scale_of(w)));
}

void win_outer_position(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  int x = 0, y = 0;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(w->window, &x, &y);
  }
  in.reply.resolve(xy(x * scale_of(w), y * scale_of(w)));
}

void win_inner_size(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  in.reply.resolve(wh(width * scale_of(w), height * scale_of(w)));
}

void win_outer_size(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  int width = 0, height = 0;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(w->window, &width, &height);
  }
  in.reply.resolve(wh(width * scale_of(w), height * scale_of(w)));
}

void win_scale_factor(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  in.reply.resolve(double(scale_of(w)));
}

void win_title(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  const char* title = gtk_window_get_title(w->window);
  in.reply.resolve(title ? title : "");
}

void win_theme(ShellApp&, Invoke& in) {
  gboolean dark = FALSE;
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  bool is_dark = dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  in.reply.resolve(is_dark ? "dark" : "light");
}

#define WINDOW_QUERY(fn, expr)      \
  void fn(ShellApp& app, Invoke& in) { \
    WINDOW_OR_FAIL(w);              \
    in.reply.resolve(bool(expr));   \
  }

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

// ---- window: actions ----

void win_center(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w->window));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = gw && display ? gdk_display_get_monitor_at_window(display, gw) : primary_monitor();
  if (!m) return in.reply.reject("no monitor");
  GdkRectangle work{};
  gdk_monitor_get_workarea(m, &work);
  int width = 0, height = 0;
  gtk_window_get_size(w->window, &width, &height);
  gtk_window_move(w->window, work.x + (work.width - width) / 2, work.y + (work.height - height) / 2);
  in.reply.resolve(nullptr);
}

void win_simple(ShellApp& app, Invoke& in, WindowOp op) {
  WINDOW_OR_FAIL(w);
  auto done = app.window_do(w->label, op);
  if (!done) return in.reply.reject(done.error().message);
  in.reply.resolve(nullptr);
}

void win_close(ShellApp& app, Invoke& in) { win_simple(app, in, WindowOp::Close); }
void win_hide(ShellApp& app, Invoke& in) { win_simple(app, in, WindowOp::Hide); }
void win_show(ShellApp& app, Invoke& in) { win_simple(app, in, WindowOp::Show); }
void win_set_focus(ShellApp& app, Invoke& in) { win_simple(app, in, WindowOp::SetFocus); }
void win_start_dragging(ShellApp& app, Invoke& in) { win_simple(app, in, WindowOp::StartDragging); }

void win_set_always_on_top(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  w->always_on_top = bool_arg(in, "value");
  gtk_window_set_keep_above(w->window, w->always_on_top);
  in.reply.resolve(nullptr);
}

void win_set_decorations(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  gtk_window_set_decorated(w->window, bool_arg(in, "value"));
  in.reply.resolve(nullptr);
}

void win_set_resizable(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  auto done = app.window_set_resizable(w->label, bool_arg(in, "value"));
  if (!done) return in.reply.reject(done.error().message);
  in.reply.resolve(nullptr);
}

void win_set_position(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  const json& value = require(in, "value");
  LogicalPosition p{member_number(in, value, "x"), member_number(in, value, "y")};
  auto done = app.window_set_position(w->label, p);  // clamps
  if (!done) return in.reply.reject(done.error().message);
  in.reply.resolve(nullptr);
}

void win_set_size(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  const json& value = require(in, "value");
  LogicalSize size{member_number(in, value, "width"), member_number(in, value, "height")};
  auto done = app.window_set_size(w->label, size);  // clamps
  if (!done) return in.reply.reject(done.error().message);
  in.reply.resolve(nullptr);
}

void win_internal_toggle_maximize(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  if (w->resizable) {
    if (gtk_window_is_maximized(w->window)) gtk_window_unmaximize(w->window);
    else gtk_window_maximize(w->window);
  }
  in.reply.resolve(nullptr);
}

void win_start_resize_dragging(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  static const std::unordered_map<std::string_view, GdkWindowEdge> edges = {
      {"East", GDK_WINDOW_EDGE_EAST},          {"North", GDK_WINDOW_EDGE_NORTH},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"South", GDK_WINDOW_EDGE_SOUTH},        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}, {"West", GDK_WINDOW_EDGE_WEST},
  };
  std::string direction = text_arg(in, "value");
  auto edge = edges.find(direction);
  if (edge == edges.end()) refuse(in, "value", "unknown direction `" + direction + "`");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return in.reply.reject("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_resize_drag(w->window, edge->second, 1, x, y, GDK_CURRENT_TIME);
  in.reply.resolve(nullptr);
}

// ---- webview ----

void wv_get_all_webviews(ShellApp& app, Invoke& in) {
  json out = json::array();
  for (const auto& label : app.window_labels()) out.push_back({{"label", label}, {"windowLabel", label}});
  in.reply.resolve(out);
}

void wv_webview_position(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  in.reply.resolve(xy(a.x * scale_of(w), a.y * scale_of(w)));
}

void wv_webview_size(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  in.reply.resolve(wh(a.width * scale_of(w), a.height * scale_of(w)));
}

void wv_internal_toggle_devtools(ShellApp& app, Invoke& in) {
  WINDOW_OR_FAIL(w);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
  if (w->devtools_open) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
  w->devtools_open = !w->devtools_open;
  in.reply.resolve(nullptr);
}

// ---- path ----

std::string normalize_path(const std::string& path) {
  const bool absolute = g_path_is_absolute(path.c_str());
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(start, i - start);
      start = i + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty() && parts.back() != "..") parts.pop_back();
        else if (!absolute) parts.push_back(part);
        continue;
      }
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (g_path_is_absolute(p.c_str())) out = p;
    else out = out.empty() ? p : (out.back() == '/' ? out + p : out + "/" + p);
  }
  return out.empty() ? "." : out;
}

void path_basename(ShellApp&, Invoke& in) {
  std::string path = text_arg(in, "path");
  auto ext = optional_text_arg(in, "ext");
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string base = trimmed.substr(trimmed.find_last_of('/') == std::string::npos ? 0 : trimmed.find_last_of('/') + 1);
  if (base.empty() || base == "/" || base == "..") return in.reply.reject("Couldn't get the basename");
  if (ext && !ext->empty() && base.size() > ext->size() &&
      base.compare(base.size() - ext->size(), ext->size(), *ext) == 0)
    base.resize(base.size() - ext->size());
  in.reply.resolve(base);
}

void path_dirname(ShellApp&, Invoke& in) {
  std::string path = text_arg(in, "path");
  if (path.empty() || path == "/") return in.reply.reject("Couldn't get the parent directory");
  GUniquePtr<char> dir(g_path_get_dirname(path.c_str()));
  in.reply.resolve(dir.get());
}

void path_extname(ShellApp&, Invoke& in) {
  std::string path = text_arg(in, "path");
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  auto dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == base.size())
    return in.reply.reject("Couldn't get the extension of the file");
  in.reply.resolve(base.substr(dot + 1));
}

void path_is_absolute(ShellApp&, Invoke& in) {
  in.reply.resolve(bool(g_path_is_absolute(text_arg(in, "path").c_str())));
}

void path_join(ShellApp&, Invoke& in) { in.reply.resolve(normalize_path(join_paths(text_list_arg(in, "paths")))); }

void path_normalize(ShellApp&, Invoke& in) { in.reply.resolve(normalize_path(text_arg(in, "path"))); }

void path_resolve(ShellApp&, Invoke& in) {
  std::vector<std::string> parts = text_list_arg(in, "paths");
  GUniquePtr<char> cwd(g_get_current_dir());
  parts.insert(parts.begin(), cwd.get());
  in.reply.resolve(normalize_path(join_paths(parts)));
}

// The base folders pages may name, by name or by their place in this list.
std::optional<std::string> base_directory(ShellApp& app, const std::string& name) {
  const std::string id = app.context().config.identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::string> {
    const char* dir = g_get_user_special_dir(d);
    if (!dir) return std::nullopt;
    return std::string(dir);
  };
  auto under = [&](const char* base) { return std::string(base) + "/" + id; };
  if (name == "Audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "Cache") return std::string(g_get_user_cache_dir());
  if (name == "Config") return std::string(g_get_user_config_dir());
  if (name == "Data" || name == "LocalData") return std::string(g_get_user_data_dir());
  if (name == "Document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "Public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "Video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "Temp") return std::string(g_get_tmp_dir());
  if (name == "AppConfig") return under(g_get_user_config_dir());
  if (name == "AppData" || name == "AppLocalData") return under(g_get_user_data_dir());
  if (name == "AppCache") return under(g_get_user_cache_dir());
  if (name == "AppLog") return under(g_get_user_data_dir()) + "/logs";
  if (name == "Desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "Home") return std::string(g_get_home_dir());
  if (name == "Template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "Runtime") return std::string(g_get_user_runtime_dir());
  return std::nullopt;
}

void path_resolve_directory(ShellApp& app, Invoke& in) {
  static const char* kByNumber[] = {"", "Audio", "Cache", "Config", "Data", "LocalData", "Document",
                                    "Download", "Picture", "Public", "Video", "Resource", "Temp",
                                    "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog",
                                    "Desktop", "Executable", "Font", "Home", "Runtime", "Template"};
  const json& d = require(in, "directory");
  std::string name;
  if (d.is_string()) name = d.get<std::string>();
  else if (d.is_number_unsigned() && d.get<uint64_t>() < std::size(kByNumber)) name = kByNumber[d.get<uint64_t>()];
  else refuse(in, "directory", "expected a base directory");
  auto base = base_directory(app, name);
  if (!base) return in.reply.reject("unknown path");
  std::string path = *base;
  if (auto rest = optional_text_arg(in, "path"); rest && !rest->empty())
    path = normalize_path(join_paths({path, *rest}));
  in.reply.resolve(path);
}

// ---- opener ----

void opener_open_url(ShellApp& app, Invoke& in) {
  std::string url = text_arg(in, "url");
  // The opener's URL scope: "*" stands for any text.
  bool allowed = false;
  if (const AreaScope* scope = app.context().authority.area_scope("opener")) {
    for (const auto& entry : scope->allow)
      if (entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
          glob_match(entry["url"].get<std::string>(), url))
        allowed = true;
    for (const auto& entry : scope->deny)
      if (entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
          glob_match(entry["url"].get<std::string>(), url))
        allowed = false;
  }
  if (!allowed) return in.reply.reject("Not allowed to open url " + url);
  auto opened = open_uri(url);
  if (!opened) return in.reply.reject(opened.error().message);
  in.reply.resolve(nullptr);
}

void opener_reveal_item_in_dir(ShellApp&, Invoke& in) {
  std::string path = text_arg(in, "path");
  auto shown = reveal_item_in_dir(path);
  if (!shown) return in.reply.reject(shown.error().message);
  in.reply.resolve(nullptr);
}

const std::unordered_map<std::string_view, ShellOp>& operations() {
  static const std::unordered_map<std::string_view, ShellOp> table = [] {
    std::unordered_map<std::string_view, ShellOp> t = {
      {"plugin:app|name", app_name},
      {"plugin:app|version", app_version},
      {"plugin:app|identifier", app_identifier},
      {"plugin:app|shell_version", app_shell_version},
      {"plugin:app|bundle_type", app_bundle_type},
      {"plugin:app|register_listener", app_register_listener},
      {"plugin:app|remove_listener", app_remove_listener},
      {"plugin:event|listen", event_listen},
      {"plugin:event|unlisten", event_unlisten},
      {"plugin:event|emit", event_emit},
      {"plugin:event|emit_to", event_emit_to},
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
      {"plugin:webview|get_all_webviews", wv_get_all_webviews},
      {"plugin:webview|internal_toggle_devtools", wv_internal_toggle_devtools},
      {"plugin:webview|webview_position", wv_webview_position},
      {"plugin:webview|webview_size", wv_webview_size},
      {"plugin:path|basename", path_basename},
      {"plugin:path|dirname", path_dirname},
      {"plugin:path|extname", path_extname},
      {"plugin:path|is_absolute", path_is_absolute},
      {"plugin:path|join", path_join},
      {"plugin:path|normalize", path_normalize},
      {"plugin:path|resolve", path_resolve},
      {"plugin:path|resolve_directory", path_resolve_directory},
      {"plugin:opener|open_url", opener_open_url},
      {"plugin:opener|reveal_item_in_dir", opener_reveal_item_in_dir},
    };
    for (const auto& [key, op] : resource_operations()) t.emplace(key, op);
    return t;
  }();
  return table;
}

}  // namespace

void run_shell_op(ShellApp& app, Invoke& in) {
  auto it = operations().find(in.command);
  if (it == operations().end()) {
    in.reply.reject(in.command + " is not available in this build");
    return;
  }
  try {
    it->second(app, in);
  } catch (const ArgError& e) {
    in.reply.reject(e.message);
  } catch (const std::exception& e) {
    in.reply.reject(e.what());
  }
}

}  // namespace webshell::gtk
