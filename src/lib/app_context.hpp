// The compiled-in application context: configuration, package information,
// default window icon, assets, capability and bridge scripts.
#pragma once

#include <string_view>
#include <vector>

#include "webshell/context.hpp"
#include "webshell/result.hpp"

namespace veltora {

inline constexpr std::string_view kProductName = "Veltora";
inline constexpr std::string_view kVersion = "1.0.19";
inline constexpr std::string_view kIdentifier = "net.veltoraco.desktop";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src *; "
    "img-src * data: blob:; style-src * 'unsafe-inline'; font-src * data:; "
    "frame-src *; media-src * blob:";

// Assembles the context in one pass from the constants; fails only when a
// compiled-in value does not parse. No side effect.
webshell::Result<webshell::Context> build_app_context(webshell::AssetTable assets);

// Entry of the context-creation thread: builds the context or reports the
// failure on standard error.
webshell::Result<webshell::Context> run_context_builder(webshell::AssetTable assets);

}  // namespace veltora
