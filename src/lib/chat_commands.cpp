/*
 * Finds the window that carries the chat and implements the chat commands. chat_push checks the
 * kind and text and then emits a "borvak-say" event to that window. take_pending_ptt answers only
 * to that window. The popover commands answer null and do nothing else.
 */
#include "chat_commands.hpp"

#include <atomic>

#include "osctl/text.hpp"
#include "setup_app.hpp"

namespace veltora {

using nlohmann::json;
using webshell::Result;

namespace {

// Nothing sets it; take_pending_ptt reads and clears it in one step.
std::atomic<bool> pending_ptt{false};

}  // namespace

std::optional<std::string> chat_window_label(webshell::App& app) {
  // The order sets priority: when the popover exists, it is chosen even if the widget or desk
  // window also exists.
  for (std::string_view label : {kPopoverLabel, kWidgetLabel, kDeskLabel})
    if (app.get_window(label)) return std::string(label);
  return std::nullopt;
}

Result<json> chat_push(const CommandCall& call) {
  const std::string& kind = call.args.text("kind");
  const std::string text = call.args.optional_text("text").value_or("");
  const std::string extra = call.args.optional_text("extra").value_or("");
  // say, prefill and explain need text that is not blank after trimming, while open accepts empty
  // text; every other kind is refused.
  if (kind == "say" || kind == "prefill" || kind == "explain") {
    if (osctl::trim_white_space(text).empty()) return webshell::make_error("message vide");
  } else if (kind != "open") {
    return webshell::make_error("type inconnu : " + kind);
  }
  auto win = chat_window_label(*call.app);
  if (!win) return webshell::make_error("aucune fenêtre ne porte le chat");
  // Keys in byte order: extra, kind, text, win.
  nlohmann::ordered_json event;
  event["extra"] = extra;
  event["kind"] = kind;
  event["text"] = text;
  event["win"] = *win;
  // The ordered event is dumped and parsed again into a json object, whose sorted keys give the
  // same order; an emit failure passes through as the command's error.
  if (auto sent = call.app->emit_to(*win, "borvak-say", json::parse(event.dump())); !sent)
    return sent.error();
  return json(nullptr);
}

Result<json> take_pending_ptt(const CommandCall& call) {
  auto win = chat_window_label(*call.app);
  // A caller other than the chat window gets false, and the flag stays set.
  if (!win || *win != call.caller.window_label) return json(false);
  return json(pending_ptt.exchange(false));
}

Result<json> close_popover(const CommandCall&) { return json(nullptr); }

Result<json> resize_popover(const CommandCall&) { return json(nullptr); }

}  // namespace veltora
