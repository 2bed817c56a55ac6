#pragma once

#include <vector>

#include "webshell/context.hpp"

namespace veltora {

// The embedded front end: the files of dist/, Brotli-compressed, with the
// script hashes of the HTML pages.
std::vector<webshell::Asset> embedded_assets();

}  // namespace veltora
