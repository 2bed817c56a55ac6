#pragma once

#include "webshell/context.hpp"

namespace veltora {

// The embedded front end: the files of dist/ with the build settings filled
// in, Brotli-compressed, with the script hashes of their policy. Constant
// data, generated at build time for each executable (its service origin
// is its own), so it is defined in that executable's generated source.
webshell::AssetTable embedded_assets();

}  // namespace veltora
