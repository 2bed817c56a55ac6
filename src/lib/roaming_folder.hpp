#pragma once

#include <optional>
#include <string>

namespace veltora {

// The user's roaming application-data folder, looked up anew on every call;
// none when it cannot be found. Linux: $XDG_CONFIG_HOME, else ~/.config.
// Windows: the known folder RoamingAppData.
std::optional<std::string> roaming_app_data_folder();

// The platform's path separator.
extern const char kPathSeparator;

}  // namespace veltora
