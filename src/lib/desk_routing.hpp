// Sending the desk window to a route, and resizing the program's windows.
#pragma once

#include <string>
#include <string_view>

#include "command_router.hpp"

namespace veltora {

// Keeps the characters that are letters or digits of any script, and
// "-", "/" and "_": nothing else, so the route can sit in a quoted script.
std::string sanitize_route(std::string_view route);

// The cleaned route as open_desk_route places it: "/app/" prefixes and
// leading slashes removed first.
std::string clean_desk_route(std::string_view route);

// The script that routes the desk page.
std::string set_route_script(const std::string& cleaned);

webshell::Result<nlohmann::json> open_desk_route(const CommandCall& call);
webshell::Result<nlohmann::json> resize_window(const CommandCall& call);

}  // namespace veltora
