/*
 * Lists every page command with its argument specs, dispatch mode and handler. command_router
 * scans this list by name, and read_args checks the arguments in the listed order.
 */
#include "chat_commands.hpp"
#include "command_router.hpp"
#include "desk_routing.hpp"
#include "external_opener.hpp"
#include "http_relay.hpp"
#include "theme_store.hpp"
#include "window_control.hpp"

namespace veltora {

// The table is built on the first call and shared afterwards. The entries fill the fields in
// order: name, args, mode, needs_window, body, then ordered_body and transfer. The relay commands
// set only transfer, the os_ commands answer through ordered_body, and only take_pending_ptt needs
// the calling window.
const std::vector<Command>& command_table() {
  using enum ArgType;
  // clang-format off
  static const std::vector<Command> table = {
      {"http_get", {{"url", Text}, {"headers", Texts}}, Mode::Transfer, false, nullptr, nullptr,
       start_http_relay},
      {"http_post", {{"url", Text}, {"headers", Texts}, {"body", Text}}, Mode::Transfer, false,
       nullptr, nullptr, start_http_relay},
      {"chat_push", {{"kind", Text}, {"text", OptionalText}, {"extra", OptionalText}}, Mode::Sync,
       false, chat_push},
      {"save_theme", {{"themeJson", Text}}, Mode::Async, false, save_theme},
      {"load_theme", {}, Mode::Async, false, load_theme},
      {"resize_window", {{"label", Text}, {"width", Number}, {"height", Number}}, Mode::Async,
       false, resize_window},
      {"open_external", {{"url", Text}}, Mode::Async, false, open_external},
      {"close_popover", {}, Mode::Sync, false, close_popover},
      {"resize_popover", {{"width", Number}, {"height", Number}}, Mode::Sync, false,
       resize_popover},
      {"open_desk_route", {{"route", Text}}, Mode::Async, false, open_desk_route},
      {"os_list_windows", {}, Mode::Sync, false, nullptr, os_list_windows},
      {"os_focus_window", {{"app", Text}, {"title", OptionalText}}, Mode::Sync, false, nullptr,
       os_focus_window},
      {"os_place_window", {{"app", Text}, {"preset", Text}}, Mode::Sync, false, nullptr,
       os_place_window},
      {"os_front_window", {}, Mode::Sync, false, nullptr, os_front_window},
      {"take_pending_ptt", {}, Mode::Sync, true, take_pending_ptt},
  };
  // clang-format on
  return table;
}

}  // namespace veltora
