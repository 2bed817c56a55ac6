#include "chat_commands.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>

#include "setup_app.hpp"

namespace veltora {

using nlohmann::json;
using webshell::Result;

namespace {

// Nothing sets it; take_pending_ptt reads and clears it in one step.
std::atomic<bool> pending_ptt{false};

}  // namespace

std::optional<std::string> chat_window_label(webshell::App& app) {
  for (std::string_view label : {kPopoverLabel, kWidgetLabel, kDeskLabel})
    if (app.get_window(label)) return std::string(label);
  return std::nullopt;
}

std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
// ICU's macro casts the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    U8_PREV(s, 0, prev, c);
#pragma GCC diagnostic pop
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

Result<json> chat_push(const CommandCall& call) {
  const std::string& kind = call.args.text("kind");
  const std::string text = call.args.optional_text("text").value_or("");
  const std::string extra = call.args.optional_text("extra").value_or("");
  if (kind == "say" || kind == "prefill" || kind == "explain") {
    if (trim_white_space(text).empty()) return webshell::make_error("message vide");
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
  if (auto sent = call.app->emit_to(*win, "borvak-say", json::parse(event.dump())); !sent)
    return sent.error();
  return json(nullptr);
}

Result<json> take_pending_ptt(const CommandCall& call) {
  auto win = chat_window_label(*call.app);
  if (!win || *win != call.caller.window_label) return json(false);
  return json(pending_ptt.exchange(false));
}

Result<json> close_popover(const CommandCall&) { return json(nullptr); }

Result<json> resize_popover(const CommandCall&) { return json(nullptr); }

}  // namespace veltora
