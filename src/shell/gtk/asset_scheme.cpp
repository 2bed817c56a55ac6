// WebKitGTK backend of the shell's own scheme: translates between WebKit's
// scheme requests and the portable asset server.

#include "asset_scheme.hpp"

#include <memory>
#include <string>

#include "gobject_ptr.hpp"
#include "webshell/asset_server.hpp"
#include "webshell/url.hpp"

namespace webshell::gtk {

namespace {

constexpr char kNotFound[] = "not found";

void free_body(gpointer body) { delete static_cast<std::string*>(body); }

void free_server(gpointer server) { delete static_cast<AssetServer*>(server); }

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            const std::string& content_type, const std::optional<std::string>& policy) {
  const auto size = static_cast<gint64>(body.size());
  auto* owned = new std::string(std::move(body));
  // The bytes own the body; the stream owns the bytes.
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), free_body, owned);
  GObjectPtr<GInputStream> stream = adopt_gobject(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response =
      adopt_gobject(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header list replaces what the response knows, so it carries the
  // content type too (pages read it through fetch).
  soup_message_headers_set_content_type(headers, content_type.c_str(), nullptr);
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_asset_request(WebKitURISchemeRequest* request, AssetServer* server) noexcept {
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = server->serve(path ? path : "");
    if (!served) {
      finish(request, 404, "Not Found", kNotFound, "text/plain", std::nullopt);
      return;
    }
    finish(request, 200, "OK", std::move(served->body), served->content_type,
           served->content_security_policy);
  } catch (...) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "cannot serve the file"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const Context& context) {
  if (!context.assets) return;
  context.assets->setup();
  auto* server =
      new AssetServer(*context.assets, context.config.csp, context.config.csp_modification);
  const std::string scheme(kShellScheme);
  // The web context owns the server from here and frees it with itself.
  webkit_web_context_register_uri_scheme(
      web_context, scheme.c_str(),
      reinterpret_cast<WebKitURISchemeRequestCallback>(on_asset_request), server, free_server);
}

}  // namespace webshell::gtk
