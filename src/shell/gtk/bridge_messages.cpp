// The bridge's messages between the web-process extension and the shell:
// a page's call read into the core's types, and its answer written back.
// What the call means and who may make it is decided in the core.

#include <webkit2/webkit2.h>

#include <string>

#include "shell_app.hpp"
#include "shell_ops.hpp"
#include "webshell/dispatch.hpp"
#include "webshell/message.hpp"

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

// Answers |message| once, from the loop thread: at once when given there,
// posted otherwise; after exit the answer is dropped with the process.
Reply reply_to(WebKitUserMessage* message) {
  // The reply holds a reference to the message until it has answered.
  g_object_ref(message);
  return Reply([message](bool ok, std::string text, AnswerForm form) {
    auto send = [message, ok, form, text = std::move(text)](App&) mutable {
      webkit_user_message_send_reply(
          message,
          webkit_user_message_new("webshell.reply", reply_parameters(ok, std::move(text), form)));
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
  });
}

}  // namespace

void ShellApp::handle_message(WindowState* state, WebKitUserMessage* message) {
  assert_loop_thread();
  Reply reply = reply_to(message);

  // The extension sends (message text, address of the frame that called).
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) {
    reply.reject(kMalformedMessage);
    return;
  }
  const char* text = nullptr;
  const char* frame_uri = nullptr;
  g_variant_get(params, "(&s&s)", &text, &frame_uri);
  const char* view_uri = webkit_web_view_get_uri(state->view);

  auto call = read_bridge_call(text, frame_uri, view_uri ? view_uri : "", state->label);
  if (!call) {
    reply.reject(call.error().message);
    return;
  }
  Invoke invoke{std::move(call->command), std::move(call->args), std::move(call->caller),
                std::move(reply)};
  dispatch_call(context_.authority, invoke,
                CallTargets{[this](Invoke& in) { run_shell_op(*this, in); },
                            [this](Invoke& in) { return handler_ && handler_(*this, in); }});
}

}  // namespace webshell::gtk
