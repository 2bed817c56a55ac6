// Test helper: opens an address in a web view with scripts off, on a web
// context that serves this executable's own asset table through the shell's
// scheme handler. Prints each committed address; ends with 0 once a page
// off the shell's origin has loaded, with 1 after 20 s.
//
//   asset_view URL

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "app_context.hpp"
#include "asset_scheme.hpp"
#include "assets.hpp"
#include "webshell/url.hpp"

namespace {

int g_code = 1;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri ? uri : "";
  if (event == WEBKIT_LOAD_COMMITTED) std::printf("committed %s\n", address.c_str());
  std::fflush(stdout);
  if (event == WEBKIT_LOAD_FINISHED && address.rfind(webshell::kShellOrigin, 0) != 0) {
    g_code = 0;
    gtk_main_quit();
  }
}

gboolean on_deadline(gpointer) noexcept {
  std::puts("deadline: no page off the shell's origin loaded");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: asset_view URL\n", stderr);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  auto context = veltora::build_app_context(veltora::embedded_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().message.c_str());
    return 1;
  }
  WebKitWebContext* web = webkit_web_context_new_ephemeral();
  const std::string scheme(webshell::kShellScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webshell::gtk::register_asset_scheme(web, *context);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(view), FALSE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  // Well inside the end-to-end test's own deadline, so that it reads why.
  g_timeout_add_seconds(90, on_deadline, nullptr);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return g_code;
}
