// The shell's windows: the program's, found by label, and those pages
// open; their signals and the window operations of App.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

#include "gobject_ptr.hpp"
#include "shell_app.hpp"

namespace webshell::gtk {

namespace {

// Returning FALSE lets GTK's default handler destroy the window after the window's handler has
// heard CloseRequested, so nothing in this handler stops the close.
gboolean on_delete_event(GtkWidget*, GdkEvent*, WindowState* state) noexcept {
  state->deliver(WindowEventKind::CloseRequested);
  return FALSE;  // the close goes ahead
}

void on_destroy(GtkWidget*, WindowState* state) noexcept {
  // Destroyed is delivered first because window_destroyed ends the state's ownership; nothing may
  // touch state after that call.
  state->deliver(WindowEventKind::Destroyed);
  state->app->window_destroyed(state);
}

// A move asked just before a size change goes again once the size is
// taken: mutter keeps a window on screen by shifting a move asked while it
// is still large, as when the widget closes toward its bottom-left corner.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, WindowState* state) noexcept {
  // The move is replayed only when a configure reports exactly the size window_set_size stored,
  // and other sizes pass by. Example: place (100, 100) asked, then a resize from 800 x 600 to 400
  // x 300. The 400 x 300 configure moves the window to (100, 100) and clears the flag and the
  // place, so the replay happens once.
  if (state->place_after_resize && state->asked_place && event->width == state->width &&
      event->height == state->height) {
    state->place_after_resize = false;
    const GdkPoint place = *state->asked_place;
    state->asked_place.reset();
    gtk_window_move(state->window, place.x, place.y);
  }
  return FALSE;
}

// A window manager drops a withdrawn window's state, and GTK may take that
// as the window's own before it maps it again: a window kept above says so
// again each time it is mapped.
gboolean on_map_event(GtkWidget*, GdkEvent*, WindowState* state) noexcept {
  // Returning FALSE lets the map be handled as usual.
  if (state->always_on_top) gtk_window_set_keep_above(state->window, TRUE);
  return FALSE;
}

// Focus changes are only reported to the window's handler; FALSE leaves GTK's own focus handling
// in place.
gboolean on_focus_in(GtkWidget*, GdkEvent*, WindowState* state) noexcept {
  state->deliver(WindowEventKind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, WindowState* state) noexcept {
  state->deliver(WindowEventKind::Unfocused);
  return FALSE;
}

// The popup stays unshown until WebKit has it ready, so its size and place can be set from the
// page's requested geometry first.
void on_popup_ready_to_show(WebKitWebView* view, WindowState* state) noexcept {
  WebKitWindowProperties* props = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(props, &geometry);
  // A zero width or height means no size was asked, so 800 x 600 is used; a geometry of 300 x 200
  // gives a 300 x 200 window.
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_set_default_size(state->window, geometry.width, geometry.height);
  else
    gtk_window_set_default_size(state->window, 800, 600);
  // An origin of (0, 0) counts as no position asked, so a page asking for exactly the top-left
  // corner is left where the window manager puts it.
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(state->window, geometry.x, geometry.y);
  gtk_widget_show_all(GTK_WIDGET(state->window));
}

// A window opened by a page shows its page's title.
void on_popup_title(WebKitWebView* view, GParamSpec*, WindowState* state) noexcept {
  const char* title = webkit_web_view_get_title(view);
  // A title of null, as before the page has one, becomes the empty string.
  gtk_window_set_title(state->window, title ? title : "");
}

void on_popup_close(WebKitWebView*, WindowState* state) noexcept {
  // Destroying the window runs on_destroy, which removes the popup's state from popups_.
  gtk_widget_destroy(GTK_WIDGET(state->window));
}

// The returned view becomes the new page's view, and nullptr tells WebKit no window was made.
// Every exception is caught so none crosses back into the C signal emission.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction*, WindowState* parent) noexcept {
  try {
    // A window opened by a page has no label: the capability admits
    // nothing in it.
    auto state = std::make_unique<WindowState>(*parent->app, "");
    WebKitWebView* popup = parent->app->new_web_view(view, "", state.get());
    state->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(popup));
    // Popups get only view signals and destroy: no focus, configure or delete handlers, and they
    // never enter windows_, so label lookups never reach them.
    state->connect_view("ready-to-show", G_CALLBACK(on_popup_ready_to_show));
    state->connect_view("close", G_CALLBACK(on_popup_close));
    state->connect_view("notify::title", G_CALLBACK(on_popup_title));
    state->connect_window("destroy", G_CALLBACK(on_destroy));
    // popups_ owns the state from here until its window is destroyed; moving the unique_ptr keeps
    // the object the handlers were given.
    parent->app->adopt_popup(std::move(state));
    return GTK_WIDGET(popup);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Holds the states of page-opened windows, which have no label and so cannot go in windows_.
void ShellApp::adopt_popup(std::unique_ptr<WindowState> state) {
  assert_loop_thread();
  popups_.push_back(std::move(state));
}

// An empty label is kept for popups, and a label already in use is refused before anything is
// built.
Result<Window> ShellApp::create_window(const WindowOptions& o) {
  assert_loop_thread();
  if (o.label.empty()) return make_error("a window needs a label");
  if (windows_.count(o.label))
    return make_error("a window with the label `" + o.label + "` already exists");

  auto state = std::make_unique<WindowState>(*this, o.label);
  state->resizable = o.resizable;
  state->always_on_top = o.always_on_top;
  // The clamped sizes are stored so on_configure can recognise when a requested size has been
  // taken.
  state->width = clamp_to(o.inner_size.width, kMinSize, kMaxSize);
  state->height = clamp_to(o.inner_size.height, kMinSize, kMaxSize);
  state->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // Each of the program's windows has a web process of its own, so that a
  // busy or crashed page leaves the other windows alone.
  state->first_address = o.url ? o.url->href() : "about:blank";
  state->reload_first_address = o.reload_first_address;
  // The return value is not kept; the view is reached afterwards through state->view.
  new_web_view(nullptr, o.init_script, state.get());
  GtkWindow* w = state->window;

  gtk_window_set_title(w, o.title.c_str());
  gtk_window_set_default_size(w, clamp_to(o.inner_size.width, kMinSize, kMaxSize),
                              clamp_to(o.inner_size.height, kMinSize, kMaxSize));
  gtk_window_set_decorated(w, o.decorations);
  gtk_window_set_keep_above(w, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, o.skip_taskbar);
  // skip_taskbar sets both the taskbar and the pager hint.
  gtk_window_set_skip_pager_hint(w, o.skip_taskbar);
  gtk_window_set_focus_on_map(w, o.focus);
  state->apply_size_hints();
  if (context_.default_window_icon) {
    const Image& icon = *context_.default_window_icon;
    // The pixbuf reads the icon's RGBA bytes in place, 8 bits per channel with alpha, rows of
    // width * 4 bytes (128 for a 32-pixel-wide icon).
    GObjectPtr<GdkPixbuf> pixbuf = adopt_gobject(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(w, pixbuf.get());
  }
  // Transparency needs an RGBA visual, an app-paintable window and a clear view background;
  // without an RGBA visual on the screen the other two still apply.
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(w), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(state->view, &clear);
    if (compositing_ == Compositing::Off)
      state->fresh_repaint = std::make_unique<FreshRepaint>(w, state->view);
  }
  // Centring wins over an explicit position.
  if (o.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  } else if (o.position) {
    gtk_window_move(w, clamp_to(o.position->x, kMinCoord, kMaxCoord),
                    clamp_to(o.position->y, kMinCoord, kMaxCoord));
  }

  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(state->view));
  state->connect_window("delete-event", G_CALLBACK(on_delete_event));
  state->connect_window("destroy", G_CALLBACK(on_destroy));
  state->connect_window("configure-event", G_CALLBACK(on_configure));
  state->connect_window("focus-in-event", G_CALLBACK(on_focus_in));
  state->connect_window("map-event", G_CALLBACK(on_map_event));
  state->connect_window("focus-out-event", G_CALLBACK(on_focus_out));
  state->connect_view("create", G_CALLBACK(on_create));
  if (o.load_again_when_unreachable) {
    state->unreachable.load_again = true;
    state->unreachable.page = o.unreachable_page;
    watch_unreachable(state.get());
  }

  // The load starts before the state is in windows_, so find(label) does not see this window
  // during anything the call runs synchronously.
  webkit_web_view_load_uri(state->view, state->first_address.c_str());
  if (o.visible) gtk_widget_show_all(GTK_WIDGET(w));

  // note_window_label(label, true) here and false in window_destroyed keep that record in step
  // with windows_.
  windows_.emplace(o.label, std::move(state));
  note_window_label(o.label, true);
  return Window(*this, o.label);
}

// Runs from every window's destroy signal, labelled or popup.
void ShellApp::window_destroyed(WindowState* state) {
  assert_loop_thread();
  // Ownership of the state ends here, while GTK still holds the widgets;
  // the state disconnects its handlers as it goes.
  release_documents(state);
  // A labelled state is dropped only if windows_ still maps its label to this very state.
  if (!state->label.empty()) {
    auto it = windows_.find(state->label);
    if (it != windows_.end() && it->second.get() == state) {
      // The state is moved out before erasing, so it lives through note_window_label reading its
      // label.
      std::unique_ptr<WindowState> gone = std::move(it->second);
      windows_.erase(it);
      note_window_label(gone->label, false);
    }
    return;
  }
  // Popups are found by pointer, as they have no label.
  auto it =
      std::find_if(popups_.begin(), popups_.end(), [&](const auto& p) { return p.get() == state; });
  if (it != popups_.end()) popups_.erase(it);
}

// Every window operation looks up through here: nullptr for an unknown label, and for the empty
// label, which create_window refuses.
WindowState* ShellApp::find(const std::string& label) {
  assert_loop_thread();
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<Window> ShellApp::get_window(std::string_view label) {
  assert_loop_thread();
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return Window(*this, it->first);
}

std::vector<std::string> ShellApp::window_labels() {
  assert_loop_thread();
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

// Each op looks the window up afresh; an unknown label gives kWindowNotFound.
Result<void> ShellApp::window_do(const std::string& label, WindowOp op) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  GtkWidget* w = GTK_WIDGET(s->window);
  switch (op) {
    case WindowOp::Show:
      // A window manager places a re-mapped window itself unless its hints
      // carry a position, which GTK drops whenever they change (as when
      // the widget turns resizable and back): a move before the map sets
      // it again.
      if (!gtk_widget_get_visible(w) && s->hidden_at)
        gtk_window_move(s->window, s->hidden_at->x, s->hidden_at->y);
      gtk_widget_show_all(w);
      break;
    case WindowOp::Hide:
      // Only a visible window's position is recorded, so hiding twice keeps the place from the
      // first hide.
      if (gtk_widget_get_visible(w)) {
        GdkPoint at{};
        gtk_window_get_position(s->window, &at.x, &at.y);
        s->hidden_at = at;
      }
      gtk_widget_hide(w);
      break;
    case WindowOp::SetFocus: gtk_window_present_with_time(s->window, GDK_CURRENT_TIME); break;
    case WindowOp::Close:
      // Like the frame's close button: the handler hears the request first.
      s->deliver(WindowEventKind::CloseRequested);
      // The handler hearing CloseRequested may already have destroyed the window, so it is looked
      // up again, and only a window still there is destroyed.
      if (WindowState* still = find(label)) gtk_widget_destroy(GTK_WIDGET(still->window));
      break;
    case WindowOp::StartDragging: return s->start_drag();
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
  // No callback is given, so neither the script's result nor its error is seen.
  webkit_web_view_evaluate_javascript(s->view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> ShellApp::window_set_size(const std::string& label, LogicalSize size) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  // Both sides are clamped and stored before the resize so on_configure can match the size once it
  // is taken.
  int w = clamp_to(size.width, kMinSize, kMaxSize);
  int h = clamp_to(size.height, kMinSize, kMaxSize);
  s->width = w;
  s->height = h;
  int now_w = 0, now_h = 0;
  // The size before the change decides below whether a configure is still to come.
  gtk_window_get_size(s->window, &now_w, &now_h);
  s->apply_size_hints();
  gtk_window_resize(s->window, w, h);
  // Only a size still to be taken brings a configure to wait for; either
  // way the asked place has had its size change.
  s->place_after_resize =
      s->asked_place && gtk_widget_get_mapped(GTK_WIDGET(s->window)) && (now_w != w || now_h != h);
  if (!s->place_after_resize) s->asked_place.reset();
  return {};
}

Result<void> ShellApp::window_set_position(const std::string& label, LogicalPosition pos) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  const GdkPoint place{clamp_to(pos.x, kMinCoord, kMaxCoord),
                       clamp_to(pos.y, kMinCoord, kMaxCoord)};
  // The place is kept so a later size change can replay it. A pending replay is cancelled, and
  // hidden_at is cleared so a later show does not move the window back to where it was hidden.
  s->asked_place = place;
  s->place_after_resize = false;
  s->hidden_at.reset();
  gtk_window_move(s->window, place.x, place.y);
  return {};
}

Result<PhysicalPosition> ShellApp::window_outer_position(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  int x = 0, y = 0;
  // Logical position times GTK's whole-number scale factor: (100, 50) at scale 2 gives (200, 100).
  gtk_window_get_position(s->window, &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s->window));
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> ShellApp::window_inner_size(const std::string& label) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  int w = 0, h = 0;
  // Same conversion: 400 x 300 at scale 2 gives 800 x 600.
  gtk_window_get_size(s->window, &w, &h);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(s->window));
  return PhysicalSize{w * scale, h * scale};
}

Result<void> ShellApp::window_set_resizable(const std::string& label, bool resizable) {
  WindowState* s = find(label);
  if (!s) return make_error(kWindowNotFound);
  // Size hints are reapplied only on a real change.
  if (s->resizable == resizable) return {};
  s->resizable = resizable;
  s->apply_size_hints();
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
  // Each window has one handler; a new one replaces the old.
  s->handler = std::move(handler);
  return {};
}

}  // namespace webshell::gtk
