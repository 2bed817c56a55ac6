// The shell's web-process extension. It installs the script bridge in the
// main frame of every page and carries calls to the UI process, each with
// the document that made it and that document's own address, and events
// back.
// A subframe gets no bridge, so it can never act with the main frame's
// rights. What it keeps is keyed by document, not by page: a page that
// comes back from the back/forward cache is the document it was.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/mman.h>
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
#include "webshell/bytes_limits.hpp"

using webshell::gtk::adopt_gobject;
using webshell::gtk::GObjectPtr;

namespace {

// A call's byte members, written once into a sealed memory file that
// crosses to the shell as a handle: the bytes are copied nowhere else on
// the way, and the shell reads them off its main loop. |members| is a(st),
// each member's JSON pointer and size, in the file's order.
class CallBytes {
 public:
  CallBytes() = default;
  CallBytes(int fd, GVariant* members) : fd_(fd), members_(members) {}
  CallBytes(CallBytes&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), members_(std::exchange(other.members_, nullptr)) {}
  CallBytes& operator=(CallBytes&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
      members_ = std::exchange(other.members_, nullptr);
    }
    return *this;
  }
  CallBytes(const CallBytes&) = delete;
  CallBytes& operator=(const CallBytes&) = delete;
  ~CallBytes() { reset(); }

  explicit operator bool() const { return members_ != nullptr; }
  GVariant* members() const { return members_; }
  // The file, given up to the caller.
  int release_fd() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) close(fd_);
    if (members_) g_variant_unref(members_);
    fd_ = -1;
    members_ = nullptr;
  }
  int fd_ = -1;
  GVariant* members_ = nullptr;
};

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
  // Between a pagehide into the back/forward cache and the pageshow that
  // brings it back: nothing is settled, delivered or sent for it.
  bool cached = false;
  // It has gone for good (a pagehide without the cache), though pages that
  // hold its objects may still call it.
  bool left = false;
  struct Answer {
    double call_id;
    WebKitUserMessage* reply;  // owned; null when the shell did not answer
  };
  std::vector<Answer> answers;
  struct Call {
    double call_id;
    std::string text;
    std::string address;
    CallBytes bytes;  // none when the call carries no bytes
  };
  std::vector<Call> calls;  // made while cached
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
// does it hear anything or send its calls. The UI process judges each call
// again by the document's own record there.
bool is_shown(const Document& doc) {
  PageState* state = page_state(doc.page_id);
  return state && state->current == doc.id && !doc.cached && !doc.left;
}

// A document neither shown nor kept in the cache has gone for good, even
// while it can still be called: its calls are refused as soon as they are
// made or answered.
bool has_left(const Document& doc) { return !is_shown(doc) && !doc.cached; }

constexpr char kPageGoneJson[] = "\"the page has gone\"";

// The document's own address, as it reads now; empty once it has gone.
std::string address_of(const Document& doc) {
  GObjectPtr<JSCValue> api = api_of(doc);
  if (!api) return {};
  GObjectPtr<JSCValue> address =
      adopt_gobject(jsc_value_object_invoke_method(api.get(), "address", G_TYPE_NONE));
  if (!address || !jsc_value_is_string(address.get())) return {};
  webshell::gtk::GUniquePtr<char> text(jsc_value_to_string(address.get()));
  return text ? text.get() : "";
}

// Tells the UI process what became of a document: "shown" (with its own
// address), "cached" (kept in the back/forward cache) or "gone".
void tell_view(const Document& doc, const char* what) {
  PageState* state = page_state(doc.page_id);
  if (!state) return;
  const std::string address = g_strcmp0(what, "shown") == 0 ? address_of(doc) : std::string();
  webkit_web_page_send_message_to_view(
      state->page,
      webkit_user_message_new("webshell.document",
                              g_variant_new("(tss)", guint64{doc.id}, what, address.c_str())),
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

// What a document that has gone for good still kept: answers waiting
// for it are dropped at once (their memory files closed with them), calls
// it made while cached are refused. |settle_calls| is false where no page
// code may run; the calls are then refused from the main loop.
void let_go(Document& doc, bool settle_calls = true) {
  for (auto& answer : std::exchange(doc.answers, {}))
    if (answer.reply) g_object_unref(answer.reply);
  auto calls = std::exchange(doc.calls, {});
  for (auto& call : calls) call.bytes = CallBytes();
  if (calls.empty()) return;
  if (settle_calls) {
    if (GObjectPtr<JSCValue> api = api_of(doc))
      for (const auto& call : calls) invoke_settle(api.get(), call.call_id, false, kPageGoneJson);
    return;
  }
  struct Refusal {
    uint64_t id;
    std::vector<double> calls;
  };
  auto* refusal = new Refusal{doc.id, {}};
  for (const auto& call : calls) refusal->calls.push_back(call.call_id);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* r = static_cast<Refusal*>(data);
        if (Document* gone = document(r->id))
          if (GObjectPtr<JSCValue> api = api_of(*gone))
            for (double id : r->calls) invoke_settle(api.get(), id, false, kPageGoneJson);
        return G_SOURCE_REMOVE;
      },
      refusal, [](gpointer data) { delete static_cast<Refusal*>(data); });
}

// A call sent and not yet answered. It holds the document's entry points:
// a window the document gave its objects to may still wait for the answer
// after the document itself has gone.
struct PendingCall {
  uint64_t document_id;
  uint64_t page_id;
  double call_id;
  JSCValue* api;  // owned, or null
  bool settled = false;
};

// By sequence number; the web process is single-threaded.
std::map<uint64_t, PendingCall*> g_in_flight;
uint64_t g_last_sent = 0;

void refuse(PendingCall& call) {
  if (call.api) invoke_settle(call.api, call.call_id, false, kPageGoneJson);
  call.settled = true;
}

struct PendingCallFree {
  void operator()(PendingCall* call) const {
    if (call->api) g_object_unref(call->api);
    delete call;
  }
};

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  const auto seq = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
  auto it = g_in_flight.find(seq);
  if (it == g_in_flight.end()) return;
  std::unique_ptr<PendingCall, PendingCallFree> call(it->second);
  g_in_flight.erase(it);
  // A failed send needs no text of its own: the page hears that the shell
  // did not answer.
  webshell::gtk::GErrorPtr error;
  GObjectPtr<WebKitUserMessage> reply = adopt_gobject(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  if (call->settled) return;  // refused when its page went
  Document* doc = document(call->document_id);
  // An answer for a document that has gone is refused, for whatever still
  // holds its objects; one for a document in the back/forward cache waits
  // for it to come back.
  if (!doc) {
    reply.reset();
    refuse(*call);
    return;
  }
  if (is_shown(*doc)) {
    settle(*doc, call->call_id, reply.get());
  } else if (has_left(*doc)) {
    // Dropped before any page code runs.
    reply.reset();
    let_go(*doc);
    if (GObjectPtr<JSCValue> api = api_of(*doc))
      invoke_settle(api.get(), call->call_id, false, kPageGoneJson);
  } else {
    doc->answers.push_back({call->call_id, reply.release()});
  }
}

// |address| is the document's own, read when the call was made.
void send_call(Document& doc, double call_id, const char* text, const char* address,
               CallBytes bytes) {
  PageState* state = page_state(doc.page_id);
  const guint64 id = doc.id;
  WebKitUserMessage* message = nullptr;
  if (bytes) {
    int fd = bytes.release_fd();
    // The list owns the file from here.
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    message = webkit_user_message_new_with_fd_list(
        "webshell.invoke", g_variant_new("(sts@a(st)h)", text, id, address, bytes.members(), 0),
        fds);
    g_object_unref(fds);
  } else {
    message = webkit_user_message_new("webshell.invoke", g_variant_new("(sts)", text, id, address));
  }
  const uint64_t seq = ++g_last_sent;
  g_in_flight[seq] = new PendingCall{doc.id, doc.page_id, call_id, api_of(doc).release()};
  webkit_web_page_send_message_to_view(state->page, message, nullptr, on_reply,
                                       reinterpret_cast<gpointer>(static_cast<uintptr_t>(seq)));
}

struct DocumentData {
  uint64_t document_id;
};

void free_document_data(gpointer data) { delete static_cast<DocumentData*>(data); }

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The byte members of a call, [[JSON pointer, Uint8Array], ...], in one
// sealed memory file; none when there are no members. |ok| is false when
// the file could not be written.
CallBytes byte_members(JSCValue* members, bool& ok) {
  ok = true;
  if (!members || !jsc_value_is_array(members)) return {};
  GObjectPtr<JSCValue> length_value =
      adopt_gobject(jsc_value_object_get_property(members, "length"));
  const int32_t length = jsc_value_to_int32(length_value.get());
  if (length <= 0) return {};
  const int fd = memfd_create("webshell-call-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    ok = false;
    return {};
  }
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(st)"));
  for (int32_t i = 0; i < length && ok; ++i) {
    GObjectPtr<JSCValue> member =
        adopt_gobject(jsc_value_object_get_property_at_index(members, static_cast<guint>(i)));
    GObjectPtr<JSCValue> pointer =
        adopt_gobject(jsc_value_object_get_property_at_index(member.get(), 0));
    GObjectPtr<JSCValue> bytes =
        adopt_gobject(jsc_value_object_get_property_at_index(member.get(), 1));
    webshell::gtk::GUniquePtr<char> pointer_text(jsc_value_to_string(pointer.get()));
    gsize size = 0;
    const void* data = bytes && jsc_value_is_typed_array(bytes.get())
                           ? jsc_value_typed_array_get_data(bytes.get(), &size)
                           : nullptr;
    if (!data) size = 0;
    ok = write_all(fd, static_cast<const uint8_t*>(data), size);
    g_variant_builder_add(&out, "(st)", pointer_text ? pointer_text.get() : "", guint64{size});
  }
  GVariant* sizes = g_variant_ref_sink(g_variant_builder_end(&out));
  // Sealed, the shell may read it while the page goes on.
  if (ok)
    ok = fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  CallBytes result(fd, sizes);
  if (!ok) return {};
  return result;
}

// Why the byte members cannot go, read from their sizes before any copy;
// empty when they may.
std::string bytes_refusal(JSCValue* members) {
  if (!members || !jsc_value_is_array(members)) return {};
  GObjectPtr<JSCValue> length_value =
      adopt_gobject(jsc_value_object_get_property(members, "length"));
  const int32_t length = jsc_value_to_int32(length_value.get());
  uint64_t total = 0;
  for (int32_t i = 0; i < length; ++i) {
    GObjectPtr<JSCValue> member =
        adopt_gobject(jsc_value_object_get_property_at_index(members, static_cast<guint>(i)));
    GObjectPtr<JSCValue> bytes =
        adopt_gobject(jsc_value_object_get_property_at_index(member.get(), 1));
    if (!bytes || !jsc_value_is_typed_array(bytes.get())) continue;
    const uint64_t size = jsc_value_typed_array_get_size(bytes.get());
    GObjectPtr<JSCValue> pointer =
        adopt_gobject(jsc_value_object_get_property_at_index(member.get(), 0));
    webshell::gtk::GUniquePtr<char> text(jsc_value_to_string(pointer.get()));
    std::string refusal = webshell::bytes_refusal(text ? text.get() : "", size);
    if (!refusal.empty()) return refusal;
    total += size;
  }
  return webshell::bytes_refusal("", total);
}

// The native transport: postBytes(id, text, byte members, the document's
// own address). Runs when the page calls the bridge.
void native_post_bytes(double call_id, const char* text, JSCValue* members, const char* address,
                       DocumentData* data) noexcept {
  Document* doc = document(data->document_id);
  if (!doc || has_left(*doc)) {
    // The bridge turns this into the call's rejection.
    jsc_context_throw(jsc_context_get_current(), "the page has gone");
    return;
  }
  // Too many bytes are refused before they are copied.
  if (const std::string refusal = bytes_refusal(members); !refusal.empty()) {
    jsc_context_throw(jsc_context_get_current(), refusal.c_str());
    return;
  }
  bool written = true;
  CallBytes bytes = byte_members(members, written);
  if (!written) {
    jsc_context_throw(jsc_context_get_current(), "the bytes could not be handed over");
    return;
  }
  // A document in the back/forward cache sends nothing: such a call waits
  // until it is shown again.
  if (!address) address = "";
  if (is_shown(*doc))
    send_call(*doc, call_id, text ? text : "", address, std::move(bytes));
  else
    doc->calls.push_back({call_id, text ? text : "", address, std::move(bytes)});
}

// post(id, text, the document's own address): a call without bytes.
void native_post(double call_id, const char* text, const char* address,
                 DocumentData* data) noexcept {
  native_post_bytes(call_id, text, nullptr, address, data);
}

// The document's pagehide (shown false) and pageshow (shown true) events.
void native_transition(gboolean shown, gboolean persisted, DocumentData* data) noexcept {
  Document* doc = document(data->document_id);
  if (!doc) return;
  if (!shown) {
    if (persisted) {
      doc->cached = true;
      tell_view(*doc, "cached");
    } else {
      doc->left = true;
      tell_view(*doc, "gone");
      let_go(*doc);
    }
    return;
  }
  if (!persisted) return;  // a first load, shown since its bridge came
  PageState* state = page_state(doc->page_id);
  if (!state) return;
  doc->cached = false;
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
      send_call(*still, call.call_id, call.text.c_str(), call.address.c_str(),
                std::move(call.bytes));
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
  GObjectPtr<JSCValue> adopted =
      adopt_gobject(jsc_value_object_invoke_method(api.get(), "adopt", G_TYPE_NONE));
  tell_view(*prev, "gone");
  prev->cached = false;
  prev->left = false;
  tell_view(*prev, "shown");
  // Calls the blank document made on its way out must not go with the new
  // document's address.
  auto answers = std::move(prev->answers);
  auto calls = std::move(prev->calls);
  for (auto& call : calls) {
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
  // The document it replaces has gone for good unless the cache keeps it,
  // whether or not it said so.
  if (Document* prev = document(state->current); prev && !prev->cached) {
    prev->left = true;
    let_go(*prev);
  }
  const uint64_t id = new_document_id();
  Document& doc = g_documents[id];
  doc.id = id;
  doc.page_id = webkit_web_page_get_id(page);
  state->current = id;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* post = jsc_value_new_function(context, "post", G_CALLBACK(native_post),
                                          new DocumentData{id}, free_document_data, G_TYPE_NONE, 3,
                                          G_TYPE_DOUBLE, G_TYPE_STRING, G_TYPE_STRING);
  JSCValue* post_bytes = jsc_value_new_function(
      context, "postBytes", G_CALLBACK(native_post_bytes), new DocumentData{id}, free_document_data,
      G_TYPE_NONE, 4, G_TYPE_DOUBLE, G_TYPE_STRING, JSC_TYPE_VALUE, G_TYPE_STRING);
  JSCValue* transition = jsc_value_new_function(
      context, "transition", G_CALLBACK(native_transition), new DocumentData{id},
      free_document_data, G_TYPE_NONE, 2, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN);
  JSCValue* factory = jsc_context_evaluate_with_source_uri(context, webshell::kBridgeScript, -1,
                                                           "webshell://bridge.js", 1);
  JSCValue* api = nullptr;
  if (factory && jsc_value_is_function(factory))
    api = jsc_value_function_call(factory, JSC_TYPE_VALUE, post, JSC_TYPE_VALUE, post_bytes,
                                  JSC_TYPE_VALUE, transition, G_TYPE_NONE);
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
  // Once its address can be read: the UI process judges its calls by it.
  tell_view(doc, "shown");
  if (factory) g_object_unref(factory);
  g_object_unref(transition);
  g_object_unref(post_bytes);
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

// Refuses, from the main loop, the calls still waiting for an answer
// through a page that has gone (by sequence number).
gboolean refuse_in_flight(gpointer data) noexcept {
  std::unique_ptr<std::vector<uint64_t>> calls(static_cast<std::vector<uint64_t>*>(data));
  for (uint64_t seq : *calls) {
    auto it = g_in_flight.find(seq);
    if (it == g_in_flight.end() || it->second->settled) continue;
    refuse(*it->second);
    if (it->second->api) g_object_unref(std::exchange(it->second->api, nullptr));
  }
  return G_SOURCE_REMOVE;
}

void on_page_destroyed(gpointer data, GObject*) noexcept {
  auto* state = static_cast<PageState*>(data);
  uint64_t page_id = 0;
  for (auto it = g_pages.begin(); it != g_pages.end(); ++it) {
    if (it->second == state) {
      page_id = it->first;
      g_pages.erase(it);
      break;
    }
  }
  delete state;
  // Its documents may still be called (a window they gave their objects to
  // holds them), but nothing more is answered through the page: what was
  // sent is refused, outside the page's finalisation.
  for (auto& [id, doc] : g_documents) {
    if (doc.page_id != page_id) continue;
    doc.left = true;
    let_go(doc, false);
  }
  auto* calls = new std::vector<uint64_t>();
  for (const auto& [seq, call] : g_in_flight)
    if (call->page_id == page_id) calls->push_back(seq);
  g_idle_add(refuse_in_flight, calls);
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
