// GTK 3 + WebKitGTK 4.1 backend of the shell's application and windows.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "asset_scheme.hpp"
#include "gobject_ptr.hpp"
#include "shell_app.hpp"
#include "shell_ops.hpp"
#include "tray.hpp"
#include "webshell/app.hpp"
#include "webshell/dispatch.hpp"
#include "webshell/invoke.hpp"
#include "webshell/message.hpp"

namespace webshell {
namespace gtk {

namespace {

// Calls the window's event handler, if it has one, and swallows anything it throws, because every
// caller is a GTK signal callback.
void deliver(WindowState* state, WindowEventKind kind) noexcept {
  if (!state->handler) return;
  try {
    state->handler(WindowEvent{kind});
  } catch (...) {
    // A handler's exception must not unwind through GTK.
  }
}

// Returning FALSE lets GTK go on and destroy the window, so the handler is told of the request but
// cannot cancel it.
gboolean on_delete_event(GtkWidget*, GdkEvent*, WindowState* state) noexcept {
  deliver(state, WindowEventKind::CloseRequested);
  return FALSE;  // the close goes ahead
}

// Destroyed is delivered first because window_destroyed frees the state this callback was given;
// nothing may touch state after that call.
void on_destroy(GtkWidget*, WindowState* state) noexcept {
  deliver(state, WindowEventKind::Destroyed);
  state->app->window_destroyed(state);
}

// Returning FALSE lets other focus handlers run as well.
gboolean on_focus_in(GtkWidget*, GdkEvent*, WindowState* state) noexcept {
  deliver(state, WindowEventKind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, WindowState* state) noexcept {
  deliver(state, WindowEventKind::Unfocused);
  return FALSE;
}

// Sizes a page-opened window from the geometry the page asked for, using 800 by 600 when either
// side is zero. The window is moved only when the requested position is not (0, 0), and it is
// shown only now, once WebKit reports it is ready.
void on_popup_ready_to_show(WebKitWebView* view, WindowState* state) noexcept {
  WebKitWindowProperties* props = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(props, &geometry);
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_set_default_size(state->window, geometry.width, geometry.height);
  else
    gtk_window_set_default_size(state->window, 800, 600);
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(state->window, geometry.x, geometry.y);
  gtk_widget_show_all(GTK_WIDGET(state->window));
}

// A window a page opened shows its page's title.
void on_popup_title(WebKitWebView* view, GParamSpec*, WindowState* state) noexcept {
  // A page without a title clears the window title instead of passing null to GTK.
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(state->window, title ? title : "");
}

// Destroying the window runs on_destroy, which removes this popup's state from popups_.
void on_popup_close(WebKitWebView*, WindowState* state) noexcept {
  gtk_widget_destroy(GTK_WIDGET(state->window));
}

// Builds the window for a page's request to open one. The new view is related to the opener, so it
// shares the opener's web process. The empty label means new_web_view adds no label script. On any
// exception it returns null, so WebKit gets no view.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction*, WindowState* parent) noexcept {
  try {
    // A window opened by a page has no label: the capability admits
    // nothing in it.
    auto state = std::make_unique<WindowState>();
    state->app = parent->app;
    WebKitWebView* popup = parent->app->new_web_view(view, "", state.get());
    state->view = popup;
    state->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(popup));
    g_signal_connect(popup, "ready-to-show", G_CALLBACK(on_popup_ready_to_show), state.get());
    g_signal_connect(popup, "close", G_CALLBACK(on_popup_close), state.get());
    g_signal_connect(popup, "notify::title", G_CALLBACK(on_popup_title), state.get());
    g_signal_connect(state->window, "destroy", G_CALLBACK(on_destroy), state.get());
    // popups_ owns the state from here; the raw pointers handed to the signals stay valid because
    // the object itself does not move.
    parent->app->adopt_popup(std::move(state));
    return GTK_WIDGET(popup);
  } catch (...) {
    return nullptr;
  }
}

// Declared here so that run can queue it before its definition further down.
gboolean on_run_setup(ShellApp* app) noexcept;

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, WindowState* state) noexcept {
  // Messages with other names are left unhandled by returning FALSE; returning TRUE claims this
  // one even when handling throws.
  if (g_strcmp0(webkit_user_message_get_name(message), "webshell.invoke") != 0) return FALSE;
  try {
    state->app->handle_message(state, message);
  } catch (...) {
    // handle_message answers before anything can throw; nothing more to do.
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, WindowState* state) noexcept {
  // Only a committed load matters: a new document has replaced the old one, so the old page's
  // listeners and resources are dropped.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  try {
    state->app->document_committed(view);
  } catch (...) {
  }
}

// Media capture: the microphone for pages the capability admits, nothing
// else for anyone.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               WindowState* state) noexcept {
  // Every other kind of permission request is denied. A user-media request is allowed only for
  // audio without video, and only when the authority admits this window's label together with the
  // view's current address; page-opened windows have an empty label. Returning TRUE tells WebKit
  // that the request was decided.
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const char* uri = webkit_web_view_get_uri(view);
    std::string_view address = uri ? uri : "";
    allow = webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            state->app->context().authority.admits(state->label, calling_page(address, address));
  }
  if (allow) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

// Points the web process at its extension directory. A webshell-ext folder beside the executable
// is used if one exists; otherwise the compile-time WEBSHELL_EXTENSION_DIR is used, which also
// covers an executable path that cannot be read.
void on_initialize_extensions(WebKitWebContext* context, gpointer) noexcept {
  // Next to the executable when installed; the build tree's otherwise.
  GUniquePtr<char> exe(g_file_read_link("/proc/self/exe", nullptr));
  std::string dir = WEBSHELL_EXTENSION_DIR;
  if (exe) {
    GUniquePtr<char> exe_dir(g_path_get_dirname(exe.get()));
    GUniquePtr<char> beside(g_build_filename(exe_dir.get(), "webshell-ext", nullptr));
    if (g_file_test(beside.get(), G_FILE_TEST_IS_DIR)) dir = beside.get();
  }
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

}  // namespace

ShellApp::ShellApp(Context context, std::vector<Plugin> plugins, SetupFn setup,
                   CommandHandler handler)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      handler_(std::move(handler)) {
  // Website data lives in fixed per-user folders so that local storage and
  // the service's login survive a restart.
  const std::string& id = context_.config.identifier;
  // With identifier X, website data goes into folder X under the user data directory and cache
  // into folder X under the user cache directory; the cookie file below lives in the data folder.
  GUniquePtr<char> data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  GUniquePtr<char> cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> manager = adopt_gobject(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                               "base-data-directory", data_dir.get(),
                                               "base-cache-directory", cache_dir.get(),
                                               nullptr)));
  // Every view uses this context, either directly or through the view it is related to, so all of
  // them share cookies, storage and the extension directory.
  web_context_ = adopt_gobject(webkit_web_context_new_with_website_data_manager(manager.get()));
  g_signal_connect(web_context_.get(), "initialize-web-extensions",
                   G_CALLBACK(on_initialize_extensions), nullptr);
  GUniquePtr<char> cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_web_context_get_cookie_manager(web_context_.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  std::string scheme(kShellScheme);
  // The shell's scheme is registered as secure and CORS-enabled before its handler is installed,
  // so pages served from it count as a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  register_asset_scheme(web_context_.get(), context_);
}

WebKitWebView* ShellApp::new_web_view(WebKitWebView* related, const std::string& init_script,
                                      WindowState* state) {
  // Each view gets its own content manager. Its scripts are injected at document start into the
  // top frame only, in this order: the label call, each plugin's page script, then the window's
  // init_script. Empty sources are skipped. The label is written as a JSON string so quotes inside
  // it stay within the literal, and the call runs only if the bridge object already exists.
  GObjectPtr<WebKitUserContentManager> content = adopt_gobject(webkit_user_content_manager_new());
  auto add_script = [&](const std::string& source) {
    if (source.empty()) return;
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  };
  // The window's label reaches the bridge before the page's scripts run.
  if (!state->label.empty())
    add_script("window.__WEBSHELL__&&window.__WEBSHELL__.window.__init(" +
               nlohmann::json(state->label).dump() + ");");
  for (const auto& p : plugins_) add_script(p.page_script);
  add_script(init_script);

  WebKitWebView* view;
  // A related view takes its web context from the view it is related to. Only views created
  // without one get the settings below: media capture, windows opened by script, developer tools,
  // and fake capture devices when the configuration asks for them.
  if (related) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content.get(), nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                        "user-content-manager", content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    if (context_.config.mock_capture_devices)
      webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }
  // The three signals carry state, so the state must outlive the view.
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), state);
  return view;
}

// Moving a window with the pointer while its first button stays down. The
// shell follows the pointer itself under a pointer grab rather than asking
// the window manager, which refuses a move that starts after the page has
// already seen the press and some motion.
struct MoveDrag {
  // The window being dragged.
  WindowState* state;
  // Pointer position minus window position when the drag began; it stays fixed while the window
  // moves.
  int offset_x, offset_y;
  // Handler ids, needed to disconnect the two signals when the drag ends.
  gulong motion, release;
};

// Disconnects both handlers, releases the pointer grab and frees the drag; no caller may use drag
// after this.
void end_move_drag(MoveDrag* drag) {
  GtkWidget* w = GTK_WIDGET(drag->state->window);
  g_signal_handler_disconnect(w, drag->motion);
  g_signal_handler_disconnect(w, drag->release);
  if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w))) gdk_seat_ungrab(seat);
  delete drag;
}

gboolean on_drag_motion(GtkWidget*, GdkEventMotion* event, MoveDrag* drag) noexcept {
  // Motion without the first button held means the release was missed, so the drag ends here.
  if (!(event->state & GDK_BUTTON1_MASK)) {
    end_move_drag(drag);
    return TRUE;
  }
  // Keeps the pointer on the same spot of the window: with offset (100, 50), a pointer at (520,
  // 310) puts the window at (420, 260).
  gtk_window_move(drag->state->window, static_cast<int>(event->x_root) - drag->offset_x,
                  static_cast<int>(event->y_root) - drag->offset_y);
  return TRUE;
}

gboolean on_drag_release(GtkWidget*, GdkEventButton* event, MoveDrag* drag) noexcept {
  // Releases of other buttons are swallowed without ending the drag.
  if (event->button == 1) end_move_drag(drag);
  return TRUE;
}

// Starts a drag only if the first button is still down; otherwise it succeeds without doing
// anything. The grab sends all pointer events to this window, and the MoveDrag allocated here
// lives until end_move_drag frees it.
Result<void> start_move_drag(WindowState* s) {
  GtkWidget* w = GTK_WIDGET(s->window);
  GdkWindow* gdk_window = gtk_widget_get_window(w);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk_window || !pointer) return make_error("no pointer device");
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return {};  // the press is over: nothing to drag
  int px = 0, py = 0, wx = 0, wy = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  gtk_window_get_position(s->window, &wx, &wy);
  if (gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr,
                    nullptr, nullptr) != GDK_GRAB_SUCCESS)
    return make_error("the pointer cannot be grabbed");
  // GTK delivers motion and release events to the window only if these event masks are set, and
  // the drag needs both to follow the pointer and to end.
  gtk_widget_add_events(w, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
  auto* drag = new MoveDrag{s, px - wx, py - wy, 0, 0};
  drag->motion = g_signal_connect(w, "motion-notify-event", G_CALLBACK(on_drag_motion), drag);
  drag->release = g_signal_connect(w, "button-release-event", G_CALLBACK(on_drag_release), drag);
  return {};
}

// A window the user may not resize keeps GTK's resizable mode (so that the
// program can still resize it) and tells the window manager its one size:
// the size asked for last, which the window may not have taken yet.
void apply_size_hints(WindowState* s) {
  // A resizable window has its hints cleared. Otherwise min and max are both the stored size, so a
  // width of 800 and a height of 600 pin the window at 800 by 600.
  if (s->resizable) {
    gtk_window_set_geometry_hints(s->window, nullptr, nullptr, GdkWindowHints(0));
    return;
  }
  GdkGeometry g{};
  g.min_width = g.max_width = s->width;
  g.min_height = g.max_height = s->height;
  gtk_window_set_geometry_hints(s->window, nullptr, &g,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void ShellApp::adopt_popup(std::unique_ptr<WindowState> state) { popups_.push_back(std::move(state)); }

// Rejects an empty label or one already in use. The stored width and height are clamped into
// kMinSize..kMaxSize before new_web_view runs and before apply_size_hints reads them.
Result<Window> ShellApp::create_window(const WindowOptions& o) {
  if (o.label.empty()) return make_error("a window needs a label");
  if (windows_.count(o.label))
    return make_error("a window with the label `" + o.label + "` already exists");

  auto state = std::make_unique<WindowState>();
  state->app = this;
  state->label = o.label;
  state->resizable = o.resizable;
  state->always_on_top = o.always_on_top;
  state->width = clamp_to(o.inner_size.width, kMinSize, kMaxSize);
  state->height = clamp_to(o.inner_size.height, kMinSize, kMaxSize);
  state->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The program's windows share one web process: each further process
  // would cost tens of megabytes.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
  // The first window in windows_ becomes the related view of every later window.
  state->view = new_web_view(related, o.init_script, state.get());
  GtkWindow* w = state->window;

  gtk_window_set_title(w, o.title.c_str());
  gtk_window_set_default_size(w, clamp_to(o.inner_size.width, kMinSize, kMaxSize),
                              clamp_to(o.inner_size.height, kMinSize, kMaxSize));
  gtk_window_set_decorated(w, o.decorations);
  gtk_window_set_keep_above(w, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, o.skip_taskbar);
  gtk_window_set_focus_on_map(w, o.focus);
  apply_size_hints(state.get());
  // The pixbuf reads the icon's bytes in place without copying them, with rows of width times four
  // bytes, so the default icon in context_ must stay alive while GTK uses it.
  if (context_.default_window_icon) {
    const Image& icon = *context_.default_window_icon;
    GObjectPtr<GdkPixbuf> pixbuf = adopt_gobject(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(w, pixbuf.get());
  }
  // Transparency needs three things: an RGBA visual, used only when the screen offers one; an
  // app-paintable window; and a web view with a fully clear background.
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(w), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(state->view, &clear);
  }
  // Centering takes precedence over an explicit position, and a position is clamped into
  // kMinCoord..kMaxCoord.
  if (o.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  } else if (o.position) {
    gtk_window_move(w, clamp_to(o.position->x, kMinCoord, kMaxCoord),
                    clamp_to(o.position->y, kMinCoord, kMaxCoord));
  }

  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(state->view));
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete_event), state.get());
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), state.get());
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), state.get());
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), state.get());
  g_signal_connect(state->view, "create", G_CALLBACK(on_create), state.get());

  webkit_web_view_load_uri(state->view, o.url ? o.url->href().c_str() : "about:blank");
  if (o.visible) gtk_widget_show_all(GTK_WIDGET(w));

  // The state is stored and its label published for other threads only once the window is fully
  // built; the returned Window refers to it by label.
  windows_.emplace(o.label, std::move(state));
  note_window_label(o.label, true);
  return Window(*this, o.label);
}

// Runs on each committed load, because listeners and resources belong to a document, not to the
// view that shows it.
void ShellApp::document_committed(WebKitWebView* view) {
  listeners_.erase(view);
  resources_.release_page(*this, view);
}

// A labelled window is erased only when its map entry is this very state, so a stale callback
// cannot remove a newer window with the same label. gone keeps the state alive until its label has
// been unpublished. Page-opened windows are found in popups_ by pointer.
void ShellApp::window_destroyed(WindowState* state) {
  // Ownership of the state ends here; GTK has released the widgets.
  listeners_.erase(state->view);
  resources_.release_page(*this, state->view);
  if (!state->label.empty()) {
    auto it = windows_.find(state->label);
    if (it != windows_.end() && it->second.get() == state) {
      std::unique_ptr<WindowState> gone = std::move(it->second);
      windows_.erase(it);
      note_window_label(gone->label, false);
    }
    return;
  }
  auto it = std::find_if(popups_.begin(), popups_.end(),
                         [&](const auto& p) { return p.get() == state; });
  if (it != popups_.end()) popups_.erase(it);
}

// Returns null when no open window has the label.
WindowState* ShellApp::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<Window> ShellApp::get_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return Window(*this, it->first);
}

std::vector<std::string> ShellApp::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

// Feeds the whole buffer to a PNG-only loader and closes it to finish decoding. On failure, the
// GError message is copied before the error is freed. The pixbuf belongs to the loader, so it is
// converted to RGBA while the loader is still held.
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
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("no display");
  // Prefers the primary monitor and falls back to the first; the work area leaves out the space
  // that panels take.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return make_error("no monitor");
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return LogicalRect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

Result<MenuItem> ShellApp::create_menu_item(std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator) {
  // An empty id is refused because menu events are reported by id.
  if (id.empty()) return make_error("a menu item needs an id");
  return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> ShellApp::create_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

Result<void> ShellApp::create_tray(TrayOptions options) {
  // The icon must hold exactly width times height times four bytes. The tray item is kept in
  // trays_, and its click handler does nothing once exit has begun.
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

namespace {

// A reply's parameters: (ok, JSON text), or for a string answer the
// string's bytes alone ("ay"), handed over without a copy; the extension
// gives the page that string as it is.
GVariant* reply_parameters(bool ok, std::string text, AnswerForm form) {
  // A Json reply is a (bs) tuple. Any other form is an "ay" bytestring that wraps the string's own
  // buffer, which the free function deletes when the last reference to the bytes goes.
  if (form == AnswerForm::Json) return g_variant_new("(bs)", ok, text.c_str());
  auto* owned = new std::string(std::move(text));
  // The bytes own the string from here.
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  // The variant holds its own reference to the bytes, so this one can be dropped now.
  g_bytes_unref(bytes);
  return value;
}

}  // namespace

void ShellApp::handle_message(WindowState* state, WebKitUserMessage* message) {
  // The message stays referenced until the reply is sent, or until the reply is dropped on the
  // loop thread during exit or because posting it is refused.
  g_object_ref(message);
  Reply reply([message](bool ok, std::string text, AnswerForm form) {
    auto send = [message, ok, form, text = std::move(text)](App&) mutable {
      webkit_user_message_send_reply(
          message, webkit_user_message_new("webshell.reply", reply_parameters(ok, std::move(text), form)));
      g_object_unref(message);
    };
    // Answers are sent from the loop thread: at once when given there,
    // posted otherwise; after exit they are dropped with the process.
    if (g_main_context_is_owner(g_main_context_default())) {
      if (!g_exiting.load()) send(*g_app.load());
      else g_object_unref(message);
      return;
    }
    if (!App::post(send)) g_object_unref(message);
  });

  // The extension sends (message text, address of the frame that called).
  GVariant* params = webkit_user_message_get_parameters(message);
  // A message whose parameters are not two strings is rejected before anything is read from it.
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
    reply.reject(kMalformedMessage);
    return;
  }
  const char* text = nullptr;
  const char* frame_uri = nullptr;
  // The &s format borrows both strings from params, so they are valid only while the message is
  // held.
  g_variant_get(params, "(&s&s)", &text, &frame_uri);
  const char* view_uri = webkit_web_view_get_uri(state->view);

  // The view's own address and the window label travel with the frame's address, for the authority
  // check in dispatch_call.
  auto call = read_bridge_call(text, frame_uri, view_uri ? view_uri : "", state->label);
  if (!call) {
    reply.reject(call.error().message);
    return;
  }
  Invoke invoke{std::move(call->command), std::move(call->args), std::move(call->caller),
                std::move(reply)};
  // Shell operations run through run_shell_op; a program call counts as unclaimed when no handler
  // is set or the handler returns false.
  dispatch_call(context_.authority, invoke,
                CallTargets{[this](Invoke& in) { run_shell_op(*this, in); },
                            [this](Invoke& in) { return handler_ && handler_(*this, in); }});
}

// Registers id for event on this page. A repeated id succeeds without taking from the page's
// quota. When the quota refuses, an event entry created just now is removed again and the error is
// returned.
Result<void> ShellApp::add_listener(WebKitWebView* view, const std::string& event, uint64_t id) {
  PageListeners& page = listeners_[view];
  std::set<uint64_t>& ids = page.by_event[event];
  if (ids.count(id)) return {};
  if (auto taken = page.count.take(1); !taken) {
    if (ids.empty()) page.by_event.erase(event);
    return taken;
  }
  ids.insert(id);
  return {};
}

// Returns one to the quota only when the id was really registered, and removes an event entry once
// it is empty.
void ShellApp::remove_listener(WebKitWebView* view, const std::string& event, uint64_t id) {
  auto page = listeners_.find(view);
  if (page == listeners_.end()) return;
  auto ids = page->second.by_event.find(event);
  if (ids == page->second.by_event.end() || !ids->second.erase(id)) return;
  page->second.count.give(1);
  if (ids->second.empty()) page->second.by_event.erase(ids);
}

namespace {

// One payload text per emit, written once and held by every message that
// carries it: (event name, handler ids, payload JSON), one message a page.
class EventPayload {
 public:
  // Serializes the payload once, turning invalid UTF-8 into replacement characters instead of
  // throwing. The size counts the terminating NUL, which a GVariant string's data must include.
  // ref_sink gives this object its own reference.
  explicit EventPayload(const nlohmann::json& payload) {
    auto* text = new std::string(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // The variant owns the text and frees it with its last reference.
    text_ = g_variant_ref_sink(g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, text));
  }
  // Copying would release the shared variant twice.
  EventPayload(const EventPayload&) = delete;
  EventPayload& operator=(const EventPayload&) = delete;
  ~EventPayload() { g_variant_unref(text_); }

  void send(WebKitWebView* view, const std::string& event, const std::set<uint64_t>& ids) const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("at"));
    // The ids go out in ascending order, the order the set holds them in.
    for (uint64_t id : ids) g_variant_builder_add(&list, "t", guint64{id});
    // The @s argument takes a further reference to the shared text, so every message holds it; the
    // send has no completion callback.
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new("webshell.event",
                                g_variant_new("(s@at@s)", event.c_str(), g_variant_builder_end(&list), text_)),
        nullptr, nullptr, nullptr);
  }

 private:
  GVariant* text_;
};

}  // namespace

// The payload is written only when some page listens for the event, and then only once for all
// pages: three pages with two listening give one dump and two messages.
void ShellApp::emit(const std::string& event, const nlohmann::json& payload) {
  std::optional<EventPayload> text;
  for (const auto& [view, page] : listeners_) {
    auto ids = page.by_event.find(event);
    if (ids == page.by_event.end()) continue;
    if (!text) text.emplace(payload);
    text->send(view, event, ids->second);
  }
}

// An unknown label is an error; an open window with no listener for the event receives nothing,
// and the call still succeeds.
Result<void> ShellApp::emit_to(const std::string& label, const std::string& event,
                               const nlohmann::json& payload) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  auto page = listeners_.find(s->view);
  if (page == listeners_.end()) return {};
  auto ids = page->second.by_event.find(event);
  if (ids != page->second.by_event.end()) EventPayload(payload).send(s->view, event, ids->second);
  return {};
}

// Only the first call proceeds. Inside the main loop it quits the loop, and run then calls finish
// with the stored code; before the loop starts it finishes at once.
void ShellApp::exit(int code) {
  bool expected = false;
  if (!g_exiting.compare_exchange_strong(expected, true)) return;
  exit_code_ = code;
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    finish(code);
  }
}

void ShellApp::finish(int code) {
  // Close the web views so that their pending storage reaches disk, then
  // end at once: tasks still running (a relay call has no time limit) are
  // not waited for.
  std::vector<GtkWidget*> widgets;
  // The widgets are collected first because destroying one runs window_destroyed, which erases
  // from windows_ and popups_. The pending events are then processed so that this destroy handling
  // completes.
  for (auto& [_, state] : windows_) widgets.push_back(GTK_WIDGET(state->window));
  for (auto& state : popups_) widgets.push_back(GTK_WIDGET(state->window));
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // The session bus is fetched only when a tray existed, since otherwise nothing was queued there.
  const bool had_tray = !trays_.empty();
  trays_.clear();
  // Answers already queued on the session bus (a menu click's) go out.
  if (GDBusConnection* bus = had_tray ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
                                      : nullptr) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  // _exit runs no stdio flush and no destructors, so both streams are flushed by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

void ShellApp::run() {
  // g_app is set before the loop so that posted tasks and replies can find the app; setup runs
  // once the loop starts, and when gtk_main returns after exit, finish ends the process with the
  // stored code.
  g_app.store(this);
  g_idle_add_full(G_PRIORITY_DEFAULT, G_SOURCE_FUNC(on_run_setup), this, nullptr);
  gtk_main();
  finish(exit_code_);
}

namespace {

gboolean on_run_setup(ShellApp* app) noexcept {
  // Starts as an error so that a setup that throws is treated as a failed one. A failure ends the
  // process with code 101, and G_SOURCE_REMOVE makes this run only once.
  Result<void> result = make_error("the set-up step threw");
  try {
    result = app->run_setup();
  } catch (...) {
  }
  if (!result) {
    std::fprintf(stderr, "Failed to setup app: %s\n", result.error().message.c_str());
    app->finish(101);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

// Like the window operations after it, this looks the window up by label and reports
// kWindowNotFound when it is gone.
Result<void> ShellApp::window_do(const std::string& label, WindowOp op) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  GtkWidget* w = GTK_WIDGET(s->window);
  switch (op) {
    case WindowOp::Show:
      gtk_widget_show_all(w);
      break;
    case WindowOp::Hide:
      gtk_widget_hide(w);
      break;
    case WindowOp::SetFocus:
      gtk_window_present_with_time(s->window, GDK_CURRENT_TIME);
      break;
    case WindowOp::Close:
      // Like the frame's close button: the handler hears the request first.
      deliver(s, WindowEventKind::CloseRequested);
      // The handler may already have destroyed the window, so the window is looked up again before
      // it is destroyed.
      if (WindowState* still = find(label)) gtk_widget_destroy(GTK_WIDGET(still->window));
      break;
    case WindowOp::StartDragging:
      return start_move_drag(s);
  }
  return {};
}

Result<bool> ShellApp::window_is_visible(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  return bool(gtk_widget_get_visible(GTK_WIDGET(s->window)));
}

Result<void> ShellApp::window_eval(const std::string& label, const std::string& script) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  // The script runs without a callback, so neither its result nor any error it raises is seen.
  webkit_web_view_evaluate_javascript(s->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> ShellApp::window_set_size(const std::string& label, LogicalSize size) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  int w = clamp_to(size.width, kMinSize, kMaxSize);
  int h = clamp_to(size.height, kMinSize, kMaxSize);
  // The new size is stored before the hints are applied, so the min and max of a fixed-size window
  // follow it.
  s->width = w;
  s->height = h;
  apply_size_hints(s);
  gtk_window_resize(s->window, w, h);
  return {};
}

Result<void> ShellApp::window_set_position(const std::string& label, LogicalPosition pos) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  gtk_window_move(s->window, clamp_to(pos.x, kMinCoord, kMaxCoord),
                  clamp_to(pos.y, kMinCoord, kMaxCoord));
  return {};
}

Result<PhysicalPosition> ShellApp::window_outer_position(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  int x = 0, y = 0;
  gtk_window_get_position(s->window, &x, &y);
  // GTK reports logical pixels, and multiplying by the integer scale factor gives physical ones:
  // (100, 50) at scale 2 becomes (200, 100).
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s->window));
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> ShellApp::window_inner_size(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  int w = 0, h = 0;
  gtk_window_get_size(s->window, &w, &h);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s->window));
  return PhysicalSize{w * scale, h * scale};
}

Result<void> ShellApp::window_set_resizable(const std::string& label, bool resizable) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  // An unchanged setting leaves the hints alone.
  if (s->resizable == resizable) return {};
  s->resizable = resizable;
  apply_size_hints(s);
  return {};
}

Result<double> ShellApp::window_scale_factor(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  return double(gtk_widget_get_scale_factor(GTK_WIDGET(s->window)));
}

Result<std::string> ShellApp::window_title(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  const char* title = gtk_window_get_title(s->window);
  return std::string(title ? title : "");
}

Result<std::string> ShellApp::window_url(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  const char* uri = webkit_web_view_get_uri(s->view);
  return std::string(uri ? uri : "");
}

Result<void> ShellApp::window_on_event(const std::string& label,
                                     std::function<void(const WindowEvent&)> handler) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  // Replaces any earlier handler, so a window has at most one.
  s->handler = std::move(handler);
  return {};
}

}  // namespace gtk

// ---- Public API ----

namespace {

// A heap wrapper that lets a std::function travel through an idle source's gpointer.
struct PostedTask {
  std::function<void(App&)> task;
};

// Runs a posted task on the loop thread unless the app is missing or exiting. Exceptions are
// swallowed, and the source removes itself after one run.
gboolean on_posted(PostedTask* posted) noexcept {
  gtk::ShellApp* app = gtk::g_app.load();
  if (app && !gtk::g_exiting.load()) {
    try {
      posted->task(*app);
    } catch (...) {
    }
  }
  return G_SOURCE_REMOVE;
}

// Installed as the idle source's destroy notify, so the task is freed whether or not it ran.
void free_posted(PostedTask* posted) { delete posted; }

}  // namespace

namespace {

// Labels of the open windows, readable from any thread.
std::mutex g_labels_mutex;
// std::less<> allows lookup by string_view without building a string.
std::set<std::string, std::less<>> g_labels;

}  // namespace

// Takes the mutex so that any thread can ask.
bool App::window_exists(std::string_view label) {
  std::lock_guard lock(g_labels_mutex);
  return g_labels.find(label) != g_labels.end();
}

// create_window and window_destroyed call this to keep the set in step with windows_.
void gtk::note_window_label(const std::string& label, bool open) {
  std::lock_guard lock(g_labels_mutex);
  if (open) g_labels.insert(label);
  else g_labels.erase(label);
}

// Returns false once exit has begun. Otherwise it queues the task on the default main context,
// which GLib allows from any thread, and returns true even though the task may later be skipped.
bool App::post(std::function<void(App&)> task) {
  if (gtk::g_exiting.load()) return false;
  auto* posted = new PostedTask{std::move(task)};
  g_idle_add_full(G_PRIORITY_DEFAULT, G_SOURCE_FUNC(on_posted), posted,
                  reinterpret_cast<GDestroyNotify>(free_posted));
  return true;
}

struct Builder::State {
  std::vector<Plugin> plugins;
  SetupFn setup;
  CommandHandler handler;
};

struct Application::Impl {
  std::unique_ptr<gtk::ShellApp> app;
};

Builder::Builder() : state_(std::make_unique<State>()) {}
Builder::~Builder() = default;

Builder& Builder::plugin(Plugin plugin) {
  state_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  state_->setup = std::move(setup);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  state_->handler = std::move(handler);
  return *this;
}

// GTK is initialised with no arguments, and a failure means no display could be opened. The
// builder's plugins, setup and handler are moved into the app.
Result<Application> Builder::build(Context context) {
  // The program takes no arguments: GTK sees none either.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  auto impl = std::make_unique<Application::Impl>();
  impl->app = std::make_unique<gtk::ShellApp>(std::move(context), std::move(state_->plugins),
                                              std::move(state_->setup),
                                              std::move(state_->handler));
  return Application(std::move(impl));
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

void Application::run() {
  impl_->app->run();
  _exit(0);  // not reached: run() ends the process
}

}  // namespace webshell
