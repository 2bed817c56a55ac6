// A window's page and its web process: when the process ends under the
// page, what the page held goes and the page loads again, after the
// back-off of webshell/reload_backoff.hpp.

#include <webkit2/webkit2.h>

#include "shell_app.hpp"

namespace webshell::gtk {

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, WindowState* state) noexcept {
  try {
    switch (event) {
      case WEBKIT_LOAD_STARTED: state->address.load_started(); break;
      case WEBKIT_LOAD_REDIRECTED: break;
      case WEBKIT_LOAD_COMMITTED: {
        // First: from here no document the view had before acts.
        state->app->load_committed(state);
        const char* uri = webkit_web_view_get_uri(view);
        state->address.load_committed(uri ? uri : "");
        state->backoff.page_started(ReloadBackoff::Clock::now());
        break;
      }
      case WEBKIT_LOAD_FINISHED: state->address.load_finished(); break;
    }
  } catch (...) {
  }
}

void on_uri(WebKitWebView* view, GParamSpec*, WindowState* state) noexcept {
  const char* uri = webkit_web_view_get_uri(view);
  try {
    state->address.address_changed(uri ? uri : "");
  } catch (...) {
  }
}

// Whatever ended the process (a crash, a kill, WebKit's memory limit), the
// page comes back; the program's own closing ends no page here.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                               WindowState* state) noexcept {
  if (g_exiting.load()) return;
  try {
    state->app->page_process_ended(state);
  } catch (...) {
  }
}

}  // namespace

void watch_page_process(WindowState* state) {
  state->connect_view("load-changed", G_CALLBACK(on_load_changed));
  state->connect_view("notify::uri", G_CALLBACK(on_uri));
  state->connect_view("web-process-terminated", G_CALLBACK(on_web_process_terminated));
}

void ShellApp::page_process_ended(WindowState* state) {
  assert_loop_thread();
  // The page's documents have gone with their process.
  release_documents(state);
  state->reload_after(state->backoff.process_ended(ReloadBackoff::Clock::now()));
  // Last: the program's handler may close the window.
  state->deliver(WindowEventKind::PageProcessEnded);
}

}  // namespace webshell::gtk
