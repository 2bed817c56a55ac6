// A window's page that cannot be reached (the network down, the service
// down or out of reach): the window shows the program's own page, or
// nothing, and loads its address again by itself, at once when the network
// changes, else after the back-off of webshell/reload_backoff.hpp.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "shell_app.hpp"

namespace webshell::gtk {

namespace {

// The failures of the network or the server that a later try may mend. A
// load the program itself replaced (cancelled), a refused scheme or a
// certificate failure is none of them; an answer with an error status is
// not a failure at all.
bool out_of_reach(const GError* error) {
  if (!error) return false;
  if (error->domain == G_RESOLVER_ERROR) return true;
  if (error->domain != G_IO_ERROR) return false;
  switch (error->code) {
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_CONNECTION_CLOSED:  // also a reset, a broken pipe
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_PARTIAL_INPUT:  // closed before the answer was whole
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_PROXY_FAILED: return true;
    default: return false;
  }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error,
                        WindowState* state) noexcept {
  try {
    WindowState::Unreachable& u = state->unreachable;
    u.failed = true;
    if (u.own_page) {
      // The own page did not show (another load took its place): the retry
      // it waited for goes ahead.
      state->retry_after(u.wait, u.uri);
      return TRUE;
    }
    if (!uri || !out_of_reach(error)) return FALSE;
    u.uri = uri;
    u.wait = u.backoff.process_ended(ReloadBackoff::Clock::now());
    if (u.page.empty()) {
      state->retry_after(u.wait, u.uri);
      GtkWidget* window = GTK_WIDGET(state->window);
      if (gtk_widget_get_visible(window)) {
        gtk_widget_hide(window);
        u.hidden = true;
      }
      // Nothing in place of the engine's own error page.
      return TRUE;
    }
    // Shown at the address that failed, so that the window's address, and
    // what a reload loads, stay the page's. The retry waits for it to show:
    // a load started meanwhile would be replaced by it.
    u.own_page_next = true;
    webkit_web_view_load_alternate_html(view, u.page.c_str(), uri, nullptr);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WindowState* state) noexcept {
  WindowState::Unreachable& u = state->unreachable;
  if (event == WEBKIT_LOAD_STARTED) {
    u.own_page = std::exchange(u.own_page_next, false);
    u.failed = false;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || u.failed) return;
  if (u.own_page) {
    state->retry_after(u.wait, u.uri);
    return;
  }
  // The page has loaded: the next time it is out of reach counts afresh.
  u.backoff = ReloadBackoff();
  if (u.hidden) {
    u.hidden = false;
    gtk_widget_show_all(GTK_WIDGET(state->window));
  }
}

void on_network_changed(GNetworkMonitor*, gboolean, ShellApp* app) noexcept {
  try {
    app->network_changed();
  } catch (...) {
  }
}

}  // namespace

void watch_unreachable(WindowState* state) {
  state->connect_view("load-failed", G_CALLBACK(on_load_failed));
  state->connect_view("load-changed", G_CALLBACK(on_load_changed));
  // One watch for the process; the application lives as long as it.
  static const gulong network_watch [[maybe_unused]] =
      g_signal_connect(g_network_monitor_get_default(), "network-changed",
                       G_CALLBACK(on_network_changed), state->app);
}

void ShellApp::network_changed() {
  assert_loop_thread();
  for (auto& [_, state] : windows_) state->retry_now();
}

}  // namespace webshell::gtk
