#include "roaming_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace veltora {

const char kPathSeparator = '/';

std::optional<std::string> roaming_app_data_folder() {
  // Read anew each time (GLib's own lookup is cached for the process).
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config);
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  if (home && home[0]) return std::string(home) + "/.config";
  return std::nullopt;
}

}  // namespace veltora
