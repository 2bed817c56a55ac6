/*
 * Returns an empty list of assets: nothing is embedded here.
 */
#include "assets.hpp"

namespace veltora {

std::vector<webshell::Asset> embedded_assets() { return {}; }

}  // namespace veltora
