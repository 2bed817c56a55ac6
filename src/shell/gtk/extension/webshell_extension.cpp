// The shell's web-process extension. It installs the script bridge in the
// main frame of every page and carries calls to the UI process, each
// stamped with the address of the frame that made it, and events back.
// A subframe gets no bridge, so it can never act with the main frame's
// rights. What it keeps is keyed by document, not by page: a page that
// comes back from the back/forward cache is the document it was.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../gobject_ptr.hpp"
#include "bridge_script.hpp"

using webshell::gtk::adopt_gobject;
using webshell::gtk::GObjectPtr;

namespace {

// One main-frame document and what the extension keeps for it. A document
// that goes into the back/forward cache keeps its entry: when it comes back
// it is the same document, with its listeners and pending calls. Answers
// for it wait here until it is shown again.
struct Document {
  uint64_t id = 0;
  uint64_t page_id = 0;
  // { settle, dispatch } of the document, held weakly: the document keeps
  // it alive, so it is cleared once the document has gone for good.
  JSCWeakValue* api = nullptr;
  // Between a pagehide and the pageshow that brings it back: nothing is
  // settled, delivered or sent for it.
  bool hidden = false;
  struct Answer {
    double call_id;
    WebKitUserMessage* reply;  // owned; null when the shell did not answer
  };
  std::vector<Answer> answers;
  struct Call {
    double call_id;
    std::string text;
    GVariant* bytes;  // owned a(say), or null
  };
  std::vector<Call> calls;  // made while hidden
};

// What one page keeps: its main frame's current document.
struct PageState {
  WebKitWebPage* page = nullptr;
  uint64_t current = 0;
};

// The web process is single-threaded here.
std::map<uint64_t, PageState*> g_pages;    // by page id
std::map<uint64_t, Document> g_documents;  // by document id

PageState* page_state(uint64_t id) {
  auto it = g_pages.find(id);
  return it == g_pages.end() ? nullptr : it->second;
}

Document* document(uint64_t id) {
  auto it = g_documents.find(id);
  return it == g_documents.end() ? nullptr : &it->second;
}

// Document ids are unique across the web processes of the program, whose
// views can keep documents of more than one process.
uint64_t new_document_id() {
  static uint64_t last = static_cast<uint64_t>(getpid()) << 32;
  return ++last;
}

// The document's entry points, or null once it has gone.
GObjectPtr<JSCValue> api_of(const Document& doc) {
  return adopt_gobject(doc.api ? jsc_weak_value_get_value(doc.api) : nullptr);
}

// Whether the document is its page's current one and shown: only then
// does it hear anything, and only then are its calls stamped with the
// frame's address.
bool is_shown(const Document& doc) {
  PageState* state = page_state(doc.page_id);
  return state && state->current == doc.id && !doc.hidden;
}

// Tells the UI process what became of a document: "shown", "cached" (kept
// in the back/forward cache) or "gone".
void tell_view(const Document& doc, const char* what) {
  PageState* state = page_state(doc.page_id);
  if (!state) return;
  webkit_web_page_send_message_to_view(
      state->page,
      webkit_user_message_new("webshell.document", g_variant_new("(ts)", guint64{doc.id}, what)),
      nullptr, nullptr, nullptr);
}

void invoke_settle(JSCValue* api, double call_id, bool ok, const char* json) {
  JSCValue* result = jsc_value_object_invoke_method(
      api, "settle", G_TYPE_DOUBLE, call_id, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, json, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

// A string answer: its UTF-8 bytes become the page's string at once, with
// no JSON text in between.
void settle_string(JSCValue* api, double call_id, GVariant* params) {
  GBytes* bytes = g_variant_get_data_as_bytes(params);
  JSCContext* context = jsc_value_get_context(api);
  JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  JSCValue* result =
      jsc_value_object_invoke_method(api, "settle", G_TYPE_DOUBLE, call_id, G_TYPE_BOOLEAN, TRUE,
                                     JSC_TYPE_VALUE, text, G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(text);
}

// A bytes answer: read from the memory file the shell sent into a new
// Uint8Array (the script engine keeps array memory of its own, so the file
// cannot simply be mapped), which the page's bridge turns into the page's
// array.
bool settle_bytes(JSCValue* api, double call_id, WebKitUserMessage* reply) {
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
  JSCContext* context = jsc_value_get_context(api);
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
  JSCValue* result = jsc_value_object_invoke_method(api, "settleBytes", G_TYPE_DOUBLE, call_id,
                                                    JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(bytes);
  return true;
}

// Settles one call of a shown document with the shell's reply.
void settle(const Document& doc, double call_id, WebKitUserMessage* reply) {
  GObjectPtr<JSCValue> api = api_of(doc);
  if (!api) return;
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
    settle_string(api.get(), call_id, params);
  } else if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_HANDLE) &&
             settle_bytes(api.get(), call_id, reply)) {
  } else if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) {
    gboolean ok = FALSE;
    const char* json = nullptr;
    g_variant_get(params, "(b&s)", &ok, &json);
    invoke_settle(api.get(), call_id, ok, json);
  } else {
    invoke_settle(api.get(), call_id, false, "\"the shell did not answer\"");
  }
}

struct PendingCall {
  uint64_t document_id;
  double call_id;
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  // A failed send needs no text of its own: the page hears that the shell
  // did not answer.
  webshell::gtk::GErrorPtr error;
  GObjectPtr<WebKitUserMessage> reply = adopt_gobject(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  Document* doc = document(call->document_id);
  // An answer for a document that has gone is dropped with it; one for a
  // document in the back/forward cache waits for it to come back.
  if (!doc) return;
  if (is_shown(*doc))
    settle(*doc, call->call_id, reply.get());
  else
    doc->answers.push_back({call->call_id, reply.release()});
}

// |bytes| (a(say), or null) is the caller's reference, given up here.
void send_call(Document& doc, WebKitFrame* frame, double call_id, const char* text,
               GVariant* bytes) {
  PageState* state = page_state(doc.page_id);
  const char* uri = webkit_frame_get_uri(frame);
  GVariant* params = bytes ? g_variant_new("(ss@a(say))", text, uri ? uri : "", bytes)
                           : g_variant_new("(ss)", text, uri ? uri : "");
  if (bytes) g_variant_unref(bytes);  // the message holds its own reference
  WebKitUserMessage* message = webkit_user_message_new("webshell.invoke", params);
  webkit_web_page_send_message_to_view(state->page, message, nullptr, on_reply,
                                       new PendingCall{doc.id, call_id});
}

struct DocumentData {
  uint64_t document_id;
  WebKitFrame* frame;  // the main frame, owned by the page
};

void free_document_data(gpointer data) { delete static_cast<DocumentData*>(data); }

// The byte members of a call, [[JSON pointer, Uint8Array], ...], as
// a(say); null when there are none.
GVariant* byte_members(JSCValue* members) {
  if (!members || !jsc_value_is_array(members)) return nullptr;
  JSCValue* length_value = jsc_value_object_get_property(members, "length");
  const int32_t length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  if (length <= 0) return nullptr;
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(say)"));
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
        &out, "(s@ay)", pointer_text ? pointer_text : "",
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data ? data : &empty, data ? size : 0, 1));
    g_free(pointer_text);
    g_object_unref(bytes);
    g_object_unref(pointer);
    g_object_unref(member);
  }
  return g_variant_ref_sink(g_variant_builder_end(&out));
}

// The native transport: post(id, text, byte members). Runs when the page
// calls the bridge.
void native_post(double call_id, const char* text, JSCValue* members, DocumentData* data) noexcept {
  Document* doc = document(data->document_id);
  if (!doc) {
    // The bridge turns this into the call's rejection.
    jsc_context_throw(jsc_context_get_current(), "the page has gone");
    return;
  }
  // The frame's address is another document's while this one is not
  // shown: such a call waits until it is.
  GVariant* bytes = byte_members(members);
  if (is_shown(*doc))
    send_call(*doc, data->frame, call_id, text ? text : "", bytes);
  else
    doc->calls.push_back({call_id, text ? text : "", bytes});
}

// The document's pagehide (shown false) and pageshow (shown true) events.
void native_transition(gboolean shown, gboolean persisted, DocumentData* data) noexcept {
  Document* doc = document(data->document_id);
  if (!doc) return;
  if (!shown) {
    doc->hidden = true;
    if (persisted) tell_view(*doc, "cached");
    return;
  }
  if (!persisted) return;  // a first load, shown since its bridge came
  PageState* state = page_state(doc->page_id);
  if (!state) return;
  doc->hidden = false;
  state->current = doc->id;
  tell_view(*doc, "shown");
  // Settling runs page code, which may make further calls: take the lists
  // first.
  auto answers = std::move(doc->answers);
  auto calls = std::move(doc->calls);
  const uint64_t id = doc->id;
  for (auto& call : calls) {
    Document* still = document(id);
    if (still && is_shown(*still))
      send_call(*still, data->frame, call.call_id, call.text.c_str(), call.bytes);
    else if (call.bytes)
      g_variant_unref(call.bytes);
  }
  for (auto& answer : answers) {
    Document* still = document(id);
    if (still && is_shown(*still)) settle(*still, answer.call_id, answer.reply);
    if (answer.reply) g_object_unref(answer.reply);
  }
}

void drop_document(uint64_t id) {
  auto it = g_documents.find(id);
  if (it == g_documents.end()) return;
  Document& doc = it->second;
  tell_view(doc, "gone");
  for (auto& answer : doc.answers)
    if (answer.reply) g_object_unref(answer.reply);
  for (auto& call : doc.calls)
    if (call.bytes) g_variant_unref(call.bytes);
  if (doc.api) g_object_unref(doc.api);
  g_documents.erase(it);
}

// The document's entry points were collected: the document has gone. Its
// entry goes from the main loop, outside the collector.
void on_api_cleared(JSCWeakValue*, gpointer data) noexcept {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer id) -> gboolean {
        drop_document(*static_cast<uint64_t*>(id));
        return G_SOURCE_REMOVE;
      },
      new uint64_t(*static_cast<uint64_t*>(data)),
      [](gpointer id) { delete static_cast<uint64_t*>(id); });
}

// The blank document a page opens a window with hands its window object,
// and so the bridge installed in it, to a same-origin document that
// replaces it. That bridge goes on for the new document: its record starts
// again (what the blank document held goes) under the same id.
bool carry_over(PageState* state, JSCContext* context) {
  Document* prev = document(state->current);
  if (!prev) return false;
  GObjectPtr<JSCValue> api = api_of(*prev);
  if (!api || jsc_value_get_context(api.get()) != context) return false;
  GObjectPtr<JSCValue> bridge = adopt_gobject(jsc_context_get_value(context, "__WEBSHELL__"));
  if (!bridge || !jsc_value_is_object(bridge.get())) return false;
  tell_view(*prev, "gone");
  prev->hidden = false;
  tell_view(*prev, "shown");
  // Calls the blank document made on its way out must not go with the new
  // document's address.
  auto answers = std::move(prev->answers);
  auto calls = std::move(prev->calls);
  for (auto& call : calls) {
    if (call.bytes) g_variant_unref(call.bytes);
    invoke_settle(api.get(), call.call_id, false, "\"the page has gone\"");
  }
  for (auto& answer : answers) {
    settle(*prev, answer.call_id, answer.reply);
    if (answer.reply) g_object_unref(answer.reply);
  }
  return true;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) noexcept {
  if (!webkit_frame_is_main_frame(frame)) return;
  PageState* state = page_state(webkit_web_page_get_id(page));
  if (!state) return;
  {
    GObjectPtr<JSCContext> context =
        adopt_gobject(webkit_frame_get_js_context_for_script_world(frame, world));
    if (carry_over(state, context.get())) return;
  }
  const uint64_t id = new_document_id();
  Document& doc = g_documents[id];
  doc.id = id;
  doc.page_id = webkit_web_page_get_id(page);
  state->current = id;
  tell_view(doc, "shown");

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* post = jsc_value_new_function(
      context, "post", G_CALLBACK(native_post), new DocumentData{id, frame}, free_document_data,
      G_TYPE_NONE, 3, G_TYPE_DOUBLE, G_TYPE_STRING, JSC_TYPE_VALUE);
  JSCValue* transition = jsc_value_new_function(
      context, "transition", G_CALLBACK(native_transition), new DocumentData{id, frame},
      free_document_data, G_TYPE_NONE, 2, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN);
  JSCValue* factory = jsc_context_evaluate_with_source_uri(context, webshell::kBridgeScript, -1,
                                                           "webshell://bridge.js", 1);
  JSCValue* api = nullptr;
  if (factory && jsc_value_is_function(factory))
    api = jsc_value_function_call(factory, JSC_TYPE_VALUE, post, JSC_TYPE_VALUE, transition,
                                  G_TYPE_NONE);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("webshell bridge: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  if (api && jsc_value_is_object(api)) {
    doc.api = jsc_weak_value_new(api);
    g_signal_connect_data(
        doc.api, "cleared", G_CALLBACK(on_api_cleared), new uint64_t(id),
        [](gpointer p, GClosure*) { delete static_cast<uint64_t*>(p); }, GConnectFlags(0));
  }
  if (api) g_object_unref(api);
  if (factory) g_object_unref(factory);
  g_object_unref(transition);
  g_object_unref(post);
  g_object_unref(context);
}

// Events from the UI process: (event name, handler ids, payload JSON,
// document id), for that document while it is shown. The handlers share
// one copy of the payload text.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
  if (g_strcmp0(webkit_user_message_get_name(message), "webshell.event") != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(satst)"))) return TRUE;
  const char* name = nullptr;
  GVariant* ids = nullptr;
  const char* payload = nullptr;
  guint64 document_id = 0;
  g_variant_get(params, "(&s@at&st)", &name, &ids, &payload, &document_id);
  const Document* doc = document(document_id);
  GObjectPtr<JSCValue> api = doc && doc->page_id == webkit_web_page_get_id(page) && is_shown(*doc)
                                 ? api_of(*doc)
                                 : nullptr;
  if (api) {
    JSCValue* text = jsc_value_new_string(jsc_value_get_context(api.get()), payload);
    gsize count = 0;
    const auto* handlers =
        static_cast<const guint64*>(g_variant_get_fixed_array(ids, &count, sizeof(guint64)));
    for (gsize i = 0; i < count; ++i) {
      JSCValue* result = jsc_value_object_invoke_method(
          api.get(), "dispatch", G_TYPE_STRING, name, G_TYPE_DOUBLE,
          static_cast<double>(handlers[i]), JSC_TYPE_VALUE, text, G_TYPE_NONE);
      if (result) g_object_unref(result);
    }
    g_object_unref(text);
  }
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
  delete state;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  auto* state = new PageState{page, 0};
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
