// The web context all windows share, and the web views made in it: their
// scripts, settings and the handlers of their signals.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "asset_scheme.hpp"
#include "gobject_ptr.hpp"
#include "shell_app.hpp"
#include "webshell/message.hpp"
#include "webshell/view_documents.hpp"
#include "webshell/url.hpp"

namespace webshell::gtk {

namespace {

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, WindowState* state) noexcept {
  const char* name = webkit_user_message_get_name(message);
  try {
    if (g_strcmp0(name, "webshell.invoke") == 0) {
      state->app->handle_message(state, message);
      return TRUE;
    }
    if (g_strcmp0(name, "webshell.document") == 0) {
      state->app->document_message(state, message);
      return TRUE;
    }
  } catch (...) {
    // handle_message answers before anything can throw; nothing more to do.
    return TRUE;
  }
  return FALSE;
}

// Media capture: the microphone for pages the capability admits, nothing
// else for anyone. The page is the document committed in the view when it
// asks, by its own address.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                               WindowState* state) noexcept {
  bool allow = false;
  try {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      const WindowState::Document* doc = state->documents.current();
      allow = doc && webkit_user_media_permission_is_for_audio_device(media) &&
              !webkit_user_media_permission_is_for_video_device(media) &&
              state->app->context().authority.admits(state->label, calling_page(doc->origin));
    }
  } catch (...) {
    allow = false;
  }
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void on_initialize_extensions(WebKitWebContext* context, gpointer) noexcept {
  // Installed, the module sits at a fixed place relative to the executable,
  // whatever the prefix; the build tree's is used otherwise.
  GUniquePtr<char> exe(g_file_read_link("/proc/self/exe", nullptr));
  std::string dir = WEBSHELL_EXTENSION_DIR;
  if (exe) {
    GUniquePtr<char> exe_dir(g_path_get_dirname(exe.get()));
    GUniquePtr<char> installed(
        g_build_filename(exe_dir.get(), WEBSHELL_EXTENSION_INSTALLED_DIR, nullptr));
    if (g_file_test(installed.get(), G_FILE_TEST_IS_DIR)) dir = installed.get();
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
  g_loop_thread = std::this_thread::get_id();
  // Website data lives in fixed per-user folders so that local storage and
  // the service's login survive a restart.
  const std::string& id = context_.config.identifier;
  GUniquePtr<char> data_dir(g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr));
  GUniquePtr<char> cache_dir(g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> manager = adopt_gobject(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(),
                   "base-cache-directory", cache_dir.get(), nullptr)));
  web_context_ = adopt_gobject(webkit_web_context_new_with_website_data_manager(manager.get()));
  g_signal_connect(web_context_.get(), "initialize-web-extensions",
                   G_CALLBACK(on_initialize_extensions), nullptr);
  GUniquePtr<char> cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_web_context_get_cookie_manager(web_context_.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  std::string scheme(kShellScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  register_asset_scheme(web_context_.get(), context_);

  // Read once: the DRM device folder says whether a GPU is there.
  if (context_.config.compositing_by_machine) compositing_ = compositing_for_folder("/dev/dri");
}

WebKitWebView* ShellApp::new_web_view(WebKitWebView* related, const std::string& init_script,
                                      WindowState* state) {
  assert_loop_thread();
  GObjectPtr<WebKitUserContentManager> content = adopt_gobject(webkit_user_content_manager_new());
  auto add_script = [&](const std::string& source) {
    if (source.empty()) return;
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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

  // Settings are made before the view: a related view's page exists in its
  // opener's process from the start, and changing how it composites then
  // ends that process.
  GObjectPtr<WebKitSettings> settings = adopt_gobject(webkit_settings_new());
  if (compositing_ == Compositing::Off)
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebView* view;
  if (related) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                        settings.get(), "user-content-manager", content.get(),
                                        nullptr));
  } else {
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
    if (context_.config.mock_capture_devices)
      webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                        "settings", settings.get(), "user-content-manager",
                                        content.get(), nullptr));
  }
  state->view = view;
  state->connect_view("user-message-received", G_CALLBACK(on_user_message));
  state->connect_view("permission-request", G_CALLBACK(on_permission_request));
  watch_page_process(state);
  return view;
}

void ShellApp::document_message(WindowState* state, WebKitUserMessage* message) {
  assert_loop_thread();
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tss)"))) return;
  guint64 id = 0;
  const char* what = nullptr;
  const char* address = nullptr;
  g_variant_get(params, "(t&s&s)", &id, &what, &address);
  if (g_strcmp0(what, "shown") == 0) {
    state->documents.shown(id, address, releaser());
  } else if (g_strcmp0(what, "cached") == 0) {
    const WindowState::Document* doc = state->documents.find(id);
    if (!doc) return;
    state->documents.cached(id);
    // What it shows outside its window goes with it, as when a page goes
    // for good: its open menus and its notification-area icons. What it
    // holds (ids, images, menus, listeners) waits for it.
    resources_.popups().close_page(doc);
    trays_.release_page(doc);
  } else if (g_strcmp0(what, "gone") == 0) {
    state->documents.gone(id, releaser());
  }
}

void ShellApp::load_committed(WindowState* state) {
  assert_loop_thread();
  state->documents.load_committed(releaser());
}

ViewDocuments::Release ShellApp::releaser() {
  return [this](const WindowState::Document& doc) {
    listeners_.erase(&doc);
    resources_.release_page(*this, &doc);
  };
}

void ShellApp::release_documents(WindowState* state) {
  assert_loop_thread();
  state->documents.clear(releaser());
}

Result<ShellApp::CallingDocument> ShellApp::calling_document(const Invoke& in) {
  assert_loop_thread();
  WindowState* w = find(in.caller.window_label);
  if (!w) return make_error(kWindowNotFound);
  const WindowState::Document* doc = w->documents.find(in.caller.document);
  if (!w->documents.is_current(doc)) return make_error(kPageGone);
  return CallingDocument{w, doc};
}

}  // namespace webshell::gtk
