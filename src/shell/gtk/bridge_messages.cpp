// The bridge's messages between the web-process extension and the shell:
// a page's call read into the core's types, and its answer written back.
// What the call means and who may make it is decided in the core.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell_app.hpp"
#include "shell_ops.hpp"
#include "webshell/bytes_limits.hpp"
#include "webshell/dispatch.hpp"
#include "webshell/message.hpp"
#include "webshell/view_documents.hpp"

namespace webshell::gtk {

namespace {

// A reply's parameters: (ok, JSON text), or for a string answer the
// string's bytes alone ("ay"), handed over without a copy; the extension
// gives the page that string as it is.
GVariant* reply_parameters(bool ok, std::string text, AnswerForm form) {
  if (form == AnswerForm::Json) return g_variant_new("(bs)", ok, text.c_str());
  auto* owned = new std::string(std::move(text));
  // The bytes own the string from here.
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return value;
}

// A sealed memory file holding |bytes|, or -1. Writing tens of megabytes
// takes a while, so it happens away from the loop.
int bytes_file(const std::vector<uint8_t>& bytes) {
  int fd = memfd_create("webshell-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != bytes.size() ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the answer to |message| holding the memory file |fd| (or, for -1,
// refusing the call), and lets go of the message. Loop thread only.
void send_bytes_reply(WebKitUserMessage* message, int fd) {
  GUnixFDList* fds = g_unix_fd_list_new();
  GVariant* params = nullptr;
  if (fd >= 0 && g_unix_fd_list_append(fds, fd, nullptr) == 0)
    params = g_variant_new_handle(0);
  else
    params = g_variant_new("(bs)", FALSE, "\"the bytes could not be handed over\"");
  if (fd >= 0) close(fd);
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list("webshell.reply", params, fds));
  g_object_unref(fds);
  g_object_unref(message);
}

// Whether document |document| of the window |label| has gone for good (not
// into the back/forward cache, where its answers wait for it). Only the
// program's windows are followed: nothing is granted in the others.
bool document_gone(const std::string& label, uint64_t document) {
  if (label.empty()) return false;
  ShellApp* app = g_app.load();
  WindowState* w = app ? app->find(label) : nullptr;
  return w && !w->documents.find(document);
}

// The reply parameters for a call whose document has gone: what was
// answered stays with the shell.
GVariant* gone_parameters() {
  return g_variant_new("(bs)", FALSE, nlohmann::json(kPageGone).dump().c_str());
}

// A bytes answer: the handle of a memory file that holds them, written on
// a thread of its own and sent from the loop, so that the loop never copies
// them (through the message it would, twice). A document that has gone
// for good meanwhile gets no file: it is closed at once. Loop thread only.
void send_bytes(WebKitUserMessage* message, Reply::Bytes bytes, const std::string& label,
                uint64_t document) {
  // What holds the bytes (an image, which gives its size back to the
  // page's budget when it goes) is let go on the loop.
  auto* held = new Reply::Bytes(std::move(bytes));
  try {
    std::thread([message, held, label, document] {
      const int fd = bytes_file(**held);
      bool posted = App::post([message, held, fd, label, document](App&) {
        delete held;
        if (document_gone(label, document)) {
          if (fd >= 0) close(fd);
          webkit_user_message_send_reply(
              message, webkit_user_message_new("webshell.reply", gone_parameters()));
          g_object_unref(message);
          return;
        }
        send_bytes_reply(message, fd);
      });
      // After exit the answer, and what it held, go with the process.
      if (!posted && fd >= 0) close(fd);
    }).detach();
  } catch (const std::exception&) {
    delete held;
    send_bytes_reply(message, -1);
  }
}

// Answers |message| once, from the loop thread: at once when given there,
// posted otherwise; after exit the answer is dropped with the process. A
// call whose document |document| of window |label| has gone by then is
// answered that the page has gone.
Reply reply_to(WebKitUserMessage* message, std::string label, uint64_t document) {
  // The reply holds a reference to the message until it has answered.
  g_object_ref(message);
  auto bytes_sender = [message, label, document](Reply::Bytes bytes) {
    auto send = [message, label, document](Reply::Bytes held) {
      if (document_gone(label, document)) {
        webkit_user_message_send_reply(
            message, webkit_user_message_new("webshell.reply", gone_parameters()));
        g_object_unref(message);
        return;
      }
      send_bytes(message, std::move(held), label, document);
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      if (!g_exiting.load())
        send(std::move(bytes));
      else
        g_object_unref(message);
      return;
    }
    auto* held = new Reply::Bytes(std::move(bytes));
    if (!App::post([send, held](App&) {
          send(std::move(*held));
          delete held;
        }))
      g_object_unref(message);
  };
  return Reply(
      [message, label = std::move(label), document](bool ok, std::string text, AnswerForm form) {
        auto send = [message, ok, form, text = std::move(text), label, document](App&) mutable {
          GVariant* params = document_gone(label, document)
                                 ? gone_parameters()
                                 : reply_parameters(ok, std::move(text), form);
          webkit_user_message_send_reply(message,
                                         webkit_user_message_new("webshell.reply", params));
          g_object_unref(message);
        };
        if (g_main_context_is_owner(g_main_context_default())) {
          if (!g_exiting.load())
            send(*g_app.load());
          else
            g_object_unref(message);
          return;
        }
        if (!App::post(send)) g_object_unref(message);
      },
      bytes_sender);
}

// One member of a call's bytes: where it goes and its size. The bytes
// themselves are in the memory file the call came with, in this order.
struct MemberPlace {
  std::string pointer;
  uint64_t size = 0;
};

// The byte members a call carries beside its text, a(st): refused from
// their sizes, before any copy, when they cannot go.
Result<std::vector<MemberPlace>> member_places(GVariant* members) {
  std::vector<MemberPlace> out;
  uint64_t total = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, members);
  const char* pointer = nullptr;
  guint64 size = 0;
  while (g_variant_iter_next(&iter, "(&st)", &pointer, &size)) {
    if (std::string refusal = bytes_refusal(pointer, size); !refusal.empty())
      return make_error(refusal);
    total += size;
    if (std::string refusal = bytes_refusal("", total); !refusal.empty())
      return make_error(refusal);
    out.push_back(MemberPlace{pointer, size});
  }
  return out;
}

constexpr char kBytesNotRead[] = "the bytes could not be handed over";

// The memory file of |message|'s bytes (the fd list's entry |handle|), or
// -1: only a regular file that holds at least |total| bytes is read, so
// that a read can neither block nor come up short.
int bytes_source(WebKitUserMessage* message, gint32 handle, uint64_t total) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || handle < 0 || handle >= g_unix_fd_list_get_length(fds)) return -1;
  const int fd = g_unix_fd_list_get(fds, handle, nullptr);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < total) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads the members' bytes from |fd|, one after another; false when the
// file ends early.
bool read_members(int fd, const std::vector<MemberPlace>& places, std::vector<ByteMember>& out) {
  off_t at = 0;
  for (const MemberPlace& place : places) {
    std::vector<uint8_t> bytes(place.size);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
      at += n;
    }
    out.push_back(ByteMember{place.pointer, std::move(bytes)});
  }
  return true;
}

// A call whose bytes are being read, and what it needs once they are.
struct CallWithBytes {
  Invoke invoke;
  std::string address;
  std::vector<MemberPlace> places;
  int fd = -1;
  bool read = false;
  std::vector<ByteMember> members;
};

}  // namespace

void ShellApp::handle_message(WindowState* state, WebKitUserMessage* message) {
  assert_loop_thread();
  if (state->calls->reading) {
    state->calls->waiting.push_back(WEBKIT_USER_MESSAGE(g_object_ref(message)));
    return;
  }
  run_message(state, message);
}

void ShellApp::run_message(WindowState* state, WebKitUserMessage* message) {
  // The extension sends (message text, the calling document's id, that
  // document's own address), and when the call carries bytes, their
  // places and the handle of the memory file that holds them.
  GVariant* params = webkit_user_message_get_parameters(message);
  const bool with_bytes = params && g_variant_is_of_type(params, G_VARIANT_TYPE("(stsa(st)h)"));
  if (!params || (!with_bytes && !g_variant_is_of_type(params, G_VARIANT_TYPE("(sts)")))) {
    reply_to(message, std::string(), 0).reject(kMalformedMessage);
    return;
  }
  const char* text = nullptr;
  guint64 document = 0;
  const char* address = nullptr;
  g_variant_get_child(params, 0, "&s", &text);
  g_variant_get_child(params, 1, "t", &document);
  g_variant_get_child(params, 2, "&s", &address);
  Reply reply = reply_to(message, state->label, document);

  // Judged by the document that made the call, as it is now: only the one
  // committed in the view acts, with the rights of its own address.
  auto page = state->documents.caller(document, address);
  if (!page) {
    reply.reject(page.error().message);
    return;
  }
  auto call = read_bridge_call(text, Caller{state->label, std::move(*page), document});
  if (!call) {
    reply.reject(call.error().message);
    return;
  }
  Invoke invoke{std::move(call->command), std::move(call->args), std::move(call->caller),
                std::move(reply)};
  if (!with_bytes) {
    dispatch_invoke(std::move(invoke));
    return;
  }

  GVariant* members = g_variant_get_child_value(params, 3);
  auto places = member_places(members);
  g_variant_unref(members);
  if (!places) {
    invoke.reply.reject(places.error().message);
    return;
  }
  gint32 handle = -1;
  g_variant_get_child(params, 4, "h", &handle);
  uint64_t total = 0;
  for (const MemberPlace& place : *places) total += place.size;
  const int fd = bytes_source(message, handle, total);
  if (fd < 0) {
    invoke.reply.reject(kBytesNotRead);
    return;
  }
  // Tens of megabytes take a while to copy: a thread reads them, and the
  // page's later calls wait for this one.
  auto* pending = new CallWithBytes{std::move(invoke), address, std::move(*places), fd, false, {}};
  std::weak_ptr<WindowState::CallQueue> queue = state->calls;
  try {
    std::thread([pending, queue] {
      pending->read = read_members(pending->fd, pending->places, pending->members);
      close(pending->fd);
      // After exit the call goes with the process.
      App::post([pending, queue](App&) {
        std::unique_ptr<CallWithBytes> done(pending);
        auto held = queue.lock();
        if (!held) return;
        held->reading = false;
        WindowState* to = held->state;
        ShellApp* shell = g_app.load();
        if (!to || !shell) return;
        Invoke& in = done->invoke;
        if (!done->read) {
          in.reply.reject(kBytesNotRead);
        } else if (auto now = to->documents.caller(in.caller.document, done->address); !now) {
          // The document may have gone while its bytes were read.
          in.reply.reject(now.error().message);
        } else if (auto attached = attach_bytes(in.args, std::move(done->members)); !attached) {
          in.reply.reject(attached.error().message);
        } else {
          shell->dispatch_invoke(std::move(in));
        }
        done.reset();
        shell->run_waiting_calls(held);
      });
    }).detach();
  } catch (const std::exception&) {
    close(pending->fd);
    pending->invoke.reply.reject(kBytesNotRead);
    delete pending;
    return;
  }
  state->calls->reading = true;
}

void ShellApp::dispatch_invoke(Invoke invoke) {
  dispatch_call(context_.authority, invoke,
                CallTargets{[this](Invoke& in) { run_shell_op(*this, in); },
                            [this](Invoke& in) { return handler_ && handler_(*this, in); }});
}

void ShellApp::run_waiting_calls(const std::shared_ptr<WindowState::CallQueue>& queue) {
  // A call may close its window, which ends the state: the queue says so.
  while (queue->state && !queue->reading && !queue->waiting.empty()) {
    WebKitUserMessage* message = queue->waiting.front();
    queue->waiting.pop_front();
    run_message(queue->state, message);
    g_object_unref(message);
  }
}

}  // namespace webshell::gtk
