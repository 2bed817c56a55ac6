// The chat window rule and the chat and popover commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command_router.hpp"

namespace veltora {

// The first of popover_content, orrabot_widget and borvak that exists now.
std::optional<std::string> chat_window_label(webshell::App& app);

webshell::Result<nlohmann::json> chat_push(const CommandCall& call);
webshell::Result<nlohmann::json> take_pending_ptt(const CommandCall& call);
webshell::Result<nlohmann::json> close_popover(const CommandCall& call);
webshell::Result<nlohmann::json> resize_popover(const CommandCall& call);

}  // namespace veltora
