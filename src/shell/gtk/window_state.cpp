// One window's own state: the handlers it connected, its pointer drag and
// its size hints.

#include "window_state.hpp"

#include "shell_app.hpp"

#include <utility>

namespace webshell::gtk {

WindowState::WindowState(ShellApp& owner, std::string window_label)
    : app(&owner), label(std::move(window_label)), calls(std::make_shared<CallQueue>()) {
  calls->state = this;
}

WindowState::~WindowState() {
  assert_loop_thread();
  if (drag_) end_drag();
  if (reload_source_) g_source_remove(reload_source_);
  // Calls still waiting go unanswered with their view.
  calls->state = nullptr;
  for (WebKitUserMessage* message : std::exchange(calls->waiting, {})) g_object_unref(message);
}

void WindowState::connect_window(const char* signal, GCallback callback) {
  if (!window_signals_) window_signals_.emplace(window);
  window_signals_->connect(signal, callback, this);
}

void WindowState::connect_view(const char* signal, GCallback callback) {
  if (!view_signals_) view_signals_.emplace(view);
  view_signals_->connect(signal, callback, this);
}

void WindowState::deliver(WindowEventKind kind) noexcept {
  if (!handler) return;
  try {
    handler(WindowEvent{kind});
  } catch (...) {
    // A handler's exception must not unwind through GTK.
  }
}

gboolean WindowState::on_drag_motion(GtkWidget*, GdkEventMotion* event,
                                     WindowState* state) noexcept {
  if (!(event->state & GDK_BUTTON1_MASK)) {
    state->end_drag();
    return TRUE;
  }
  gtk_window_move(state->window, static_cast<int>(event->x_root) - state->drag_->offset_x,
                  static_cast<int>(event->y_root) - state->drag_->offset_y);
  return TRUE;
}

gboolean WindowState::on_drag_release(GtkWidget*, GdkEventButton* event,
                                      WindowState* state) noexcept {
  if (event->button == 1) state->end_drag();
  return TRUE;
}

Result<void> WindowState::start_drag() {
  assert_loop_thread();
  GtkWidget* w = GTK_WIDGET(window);
  GdkWindow* gdk_window = gtk_widget_get_window(w);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk_window || !pointer) return make_error("no pointer device");
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return {};  // the press is over: nothing to drag
  int px = 0, py = 0, wx = 0, wy = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  gtk_window_get_position(window, &wx, &wy);
  // A drag asked for while one runs starts afresh from where the pointer is.
  if (drag_) end_drag();
  asked_place.reset();
  place_after_resize = false;
  if (gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr,
                    nullptr, nullptr) != GDK_GRAB_SUCCESS)
    return make_error("the pointer cannot be grabbed");
  gtk_widget_add_events(w, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
  if (!window_signals_) window_signals_.emplace(window);
  Drag drag{px - wx, py - wy, 0, 0};
  drag.motion = window_signals_->connect("motion-notify-event", G_CALLBACK(on_drag_motion), this);
  drag.release =
      window_signals_->connect("button-release-event", G_CALLBACK(on_drag_release), this);
  drag_ = drag;
  return {};
}

void WindowState::end_drag() {
  Drag drag = *drag_;
  drag_.reset();
  window_signals_->disconnect(drag.motion);
  window_signals_->disconnect(drag.release);
  GtkWidget* w = GTK_WIDGET(window);
  if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w)))
    gdk_seat_ungrab(seat);
}

// A window the user may not resize keeps GTK's resizable mode (so that the
// program can still resize it) and tells the window manager its one size:
// the size asked for last, which the window may not have taken yet.
void WindowState::apply_size_hints() {
  assert_loop_thread();
  if (resizable) {
    gtk_window_set_geometry_hints(window, nullptr, nullptr, GdkWindowHints(0));
    return;
  }
  GdkGeometry g{};
  g.min_width = g.max_width = width;
  g.min_height = g.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &g,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void WindowState::reload_after(std::chrono::milliseconds wait) {
  assert_loop_thread();
  retry_uri_.clear();
  if (reload_source_) g_source_remove(reload_source_);
  // A timer, not a loop: the program stays idle until it is due.
  reload_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
                                      G_SOURCE_FUNC(on_reload_due), this, nullptr);
}

void WindowState::retry_after(std::chrono::milliseconds wait, const std::string& uri) {
  reload_after(wait);
  retry_uri_ = uri;
}

void WindowState::retry_now() {
  assert_loop_thread();
  if (!reload_source_ || retry_uri_.empty()) return;
  g_source_remove(reload_source_);
  on_reload_due(this);
}

gboolean WindowState::on_reload_due(WindowState* state) noexcept {
  state->reload_source_ = 0;
  std::string address = std::exchange(state->retry_uri_, std::string());
  if (address.empty()) address = state->address.current();
  if (state->reload_first_address || address.empty()) address = state->first_address;
  state->load_again(address.empty() ? "about:blank" : address);
  return G_SOURCE_REMOVE;
}

void WindowState::load_again(const std::string& uri) {
  assert_loop_thread();
  // The history entry showing the address loads again in place: a new load
  // would add an entry after it, and Back would land on the same page.
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
  const char* item_uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  if (item_uri && uri == item_uri)
    webkit_web_view_reload(view);
  else
    webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace webshell::gtk
