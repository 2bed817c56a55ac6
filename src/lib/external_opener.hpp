// open_external: hands a page's text to the system's opener after refusing
// what must never be opened.
#pragma once

#include "command_router.hpp"
#include "external_checks.hpp"

namespace veltora {

webshell::Result<nlohmann::json> open_external(const CommandCall& call);

}  // namespace veltora
