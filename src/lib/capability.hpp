// The program's capability: the compiled-in permission catalogue and
// app-capability, resolved into the shell's permission authority, and the
// admission rule that guards the program's own commands.
#pragma once

#include <string_view>

#include "webshell/authority.hpp"
#include "webshell/result.hpp"

namespace veltora {

// config/catalogue.json and config/app-capability.json, embedded at build
// time: nothing is read from disk at run time.
extern const std::string_view kCatalogueJson;
extern const std::string_view kAppCapabilityJson;

// The text in the capability's remote URL patterns that stands for the
// service origin of this build.
inline constexpr std::string_view kServiceOriginPlaceholder = "$SERVICE_ORIGIN";

// Parses the catalogue and the capability, puts `service_origin` in place of
// the placeholder and resolves both into the authority. The error names the
// parse that failed.
webshell::Result<webshell::Authority> build_authority(std::string_view service_origin);

// True when the window's label is one the capability grants and the page is
// local or matches its remote pattern: every granted operation admits the
// same windows and pages, so this is the rule for the program's commands.
bool page_is_admitted(const webshell::Authority& authority, std::string_view window_label,
                      const webshell::CallingPage& page);

}  // namespace veltora
