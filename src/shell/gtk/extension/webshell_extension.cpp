// The shell's web-process extension. It installs the script bridge in the
// main frame of every page and carries calls to the UI process, each
// stamped with the address of the frame that made it, and events back.
// A subframe gets no bridge, so it can never act with the main frame's
// rights.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

#include "../gobject_ptr.hpp"
#include "bridge_script.hpp"

namespace {

// What one page's main frame has installed for its current document.
struct PageState {
  WebKitWebPage* page = nullptr;
  JSCValue* api = nullptr;  // { settle, dispatch } of the current document
  uint64_t generation = 0;
};

std::map<uint64_t, PageState*> g_pages;  // by page id; the web process is single-threaded here

struct PendingCall {
  uint64_t page_id;
  uint64_t generation;
  double call_id;
};

PageState* page_state(uint64_t id) {
  auto it = g_pages.find(id);
  return it == g_pages.end() ? nullptr : it->second;
}

void settle(PageState* state, double call_id, bool ok, const char* json) {
  if (!state || !state->api) return;
  JSCValue* result =
      jsc_value_object_invoke_method(state->api, "settle", G_TYPE_DOUBLE, call_id, G_TYPE_BOOLEAN,
                                     ok, G_TYPE_STRING, json, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

// A string answer: its UTF-8 bytes become the page's string at once, with
// no JSON text in between.
void settle_string(PageState* state, double call_id, GVariant* params) {
  if (!state->api) return;
  GBytes* bytes = g_variant_get_data_as_bytes(params);
  JSCContext* context = jsc_value_get_context(state->api);
  JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  JSCValue* result =
      jsc_value_object_invoke_method(state->api, "settle", G_TYPE_DOUBLE, call_id, G_TYPE_BOOLEAN,
                                     TRUE, JSC_TYPE_VALUE, text, G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(text);
}

// A bytes answer: read from the memory file the shell sent into a new
// Uint8Array (the script engine keeps array memory of its own, so the file
// cannot simply be mapped), which the page's bridge turns into the page's
// array.
bool settle_bytes(PageState* state, double call_id, WebKitUserMessage* reply) {
  if (!state->api) return true;
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (!fds || g_unix_fd_list_get_length(fds) < 1) return false;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 0) {
    close(fd);
    return false;
  }
  const auto size = static_cast<size_t>(st.st_size);
  JSCContext* context = jsc_value_get_context(state->api);
  JSCValue* bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  auto* data = static_cast<uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
  size_t done = 0;
  while (data && done < length) {
    ssize_t n = pread(fd, data + done, length - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != size) {
    // Too large for the script engine, which then left an exception.
    jsc_context_clear_exception(context);
    g_object_unref(bytes);
    return false;
  }
  JSCValue* result = jsc_value_object_invoke_method(state->api, "settleBytes", G_TYPE_DOUBLE,
                                                    call_id, JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(bytes);
  return true;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* call = static_cast<PendingCall*>(data);
  // A failed send needs no text of its own: the page hears that the shell
  // did not answer.
  webshell::gtk::GErrorPtr error;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out());
  PageState* state = page_state(call->page_id);
  // An answer for a document that has gone is dropped with it.
  if (state && state->generation == call->generation) {
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
      settle_string(state, call->call_id, params);
    } else if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_HANDLE) &&
               settle_bytes(state, call->call_id, reply)) {
    } else if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) {
      gboolean ok = FALSE;
      const char* json = nullptr;
      g_variant_get(params, "(b&s)", &ok, &json);
      settle(state, call->call_id, ok, json);
    } else {
      settle(state, call->call_id, false, "\"the shell did not answer\"");
    }
  }
  if (reply) g_object_unref(reply);
  delete call;
}

struct PostData {
  uint64_t page_id;
  uint64_t generation;
  WebKitFrame* frame;  // the main frame, owned by the page
};

// The byte members of a call, [[JSON pointer, Uint8Array], ...], as
// a(say); false when there are none.
bool byte_members(JSCValue* members, GVariantBuilder* out) {
  if (!members || !jsc_value_is_array(members)) return false;
  JSCValue* length_value = jsc_value_object_get_property(members, "length");
  const int32_t length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  if (length <= 0) return false;
  g_variant_builder_init(out, G_VARIANT_TYPE("a(say)"));
  for (int32_t i = 0; i < length; ++i) {
    JSCValue* member = jsc_value_object_get_property_at_index(members, static_cast<guint>(i));
    JSCValue* pointer = jsc_value_object_get_property_at_index(member, 0);
    JSCValue* bytes = jsc_value_object_get_property_at_index(member, 1);
    char* pointer_text = jsc_value_to_string(pointer);
    gsize size = 0;
    const void* data =
        jsc_value_is_typed_array(bytes) ? jsc_value_typed_array_get_data(bytes, &size) : nullptr;
    static const uint8_t empty = 0;
    g_variant_builder_add(
        out, "(s@ay)", pointer_text ? pointer_text : "",
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data ? data : &empty, data ? size : 0, 1));
    g_free(pointer_text);
    g_object_unref(bytes);
    g_object_unref(pointer);
    g_object_unref(member);
  }
  return true;
}

// The native transport: post(id, text, byte members). Runs when the page
// calls the bridge.
void native_post(double call_id, const char* text, JSCValue* members, PostData* data) noexcept {
  PageState* state = page_state(data->page_id);
  if (!state || state->generation != data->generation) return;
  const char* uri = webkit_frame_get_uri(data->frame);
  GVariantBuilder bytes;
  GVariant* params = byte_members(members, &bytes)
                         ? g_variant_new("(ssa(say))", text ? text : "", uri ? uri : "", &bytes)
                         : g_variant_new("(ss)", text ? text : "", uri ? uri : "");
  WebKitUserMessage* message = webkit_user_message_new("webshell.invoke", params);
  webkit_web_page_send_message_to_view(state->page, message, nullptr, on_reply,
                                       new PendingCall{data->page_id, data->generation, call_id});
}

void free_post_data(gpointer data) { delete static_cast<PostData*>(data); }

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  if (!webkit_frame_is_main_frame(frame)) return;
  PageState* state = page_state(webkit_web_page_get_id(page));
  if (!state) return;
  if (state->api) {
    g_object_unref(state->api);
    state->api = nullptr;
  }
  ++state->generation;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* post_data = new PostData{webkit_web_page_get_id(page), state->generation, frame};
  JSCValue* post =
      jsc_value_new_function(context, "post", G_CALLBACK(native_post), post_data, free_post_data,
                             G_TYPE_NONE, 3, G_TYPE_DOUBLE, G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* factory = jsc_context_evaluate_with_source_uri(context, webshell::kBridgeScript, -1,
                                                           "webshell://bridge.js", 1);
  JSCValue* api = nullptr;
  if (factory && jsc_value_is_function(factory))
    api = jsc_value_function_call(factory, JSC_TYPE_VALUE, post, G_TYPE_NONE);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("webshell bridge: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  if (api && jsc_value_is_object(api))
    state->api = api;
  else if (api)
    g_object_unref(api);
  if (factory) g_object_unref(factory);
  g_object_unref(post);
  g_object_unref(context);
}

// Events from the UI process: (event name, handler ids, payload JSON). The
// handlers share one copy of the payload text.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
  if (g_strcmp0(webkit_user_message_get_name(message), "webshell.event") != 0) return FALSE;
  PageState* state = page_state(webkit_web_page_get_id(page));
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!state || !state->api || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sats)")))
    return TRUE;
  const char* name = nullptr;
  GVariant* ids = nullptr;
  const char* payload = nullptr;
  g_variant_get(params, "(&s@at&s)", &name, &ids, &payload);
  JSCValue* text = jsc_value_new_string(jsc_value_get_context(state->api), payload);
  gsize count = 0;
  const auto* handlers =
      static_cast<const guint64*>(g_variant_get_fixed_array(ids, &count, sizeof(guint64)));
  for (gsize i = 0; i < count && state->api; ++i) {
    JSCValue* result = jsc_value_object_invoke_method(
        state->api, "dispatch", G_TYPE_STRING, name, G_TYPE_DOUBLE,
        static_cast<double>(handlers[i]), JSC_TYPE_VALUE, text, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  g_object_unref(text);
  g_variant_unref(ids);
  return TRUE;
}

void on_page_destroyed(gpointer data, GObject*) noexcept {
  auto* state = static_cast<PageState*>(data);
  for (auto it = g_pages.begin(); it != g_pages.end(); ++it) {
    if (it->second == state) {
      g_pages.erase(it);
      break;
    }
  }
  if (state->api) g_object_unref(state->api);
  delete state;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  auto* state = new PageState{page, nullptr, 0};
  g_pages[webkit_web_page_get_id(page)] = state;
  g_object_weak_ref(G_OBJECT(page), on_page_destroyed, state);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
