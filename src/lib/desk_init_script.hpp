#pragma once

#include <string_view>

namespace veltora {

// Runs in the desk window's main frame at the start of every load.
extern const std::string_view kDeskInitScript;

}  // namespace veltora
