// The window-control commands, on the platform's desktop.
#pragma once

#include "command_router.hpp"

namespace veltora {

webshell::Result<nlohmann::ordered_json> os_list_windows(const CommandCall& call);
webshell::Result<nlohmann::ordered_json> os_front_window(const CommandCall& call);
webshell::Result<nlohmann::ordered_json> os_focus_window(const CommandCall& call);
webshell::Result<nlohmann::ordered_json> os_place_window(const CommandCall& call);

}  // namespace veltora
