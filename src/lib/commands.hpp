// The bodies of the program's fifteen commands, by area.
#pragma once

#include "command_router.hpp"

namespace veltora {

// A command whose body this build does not carry yet.
webshell::Result<nlohmann::json> not_available(std::string_view command);

}  // namespace veltora
