// The Linux build: the environment only, no registry.
#include <cstdlib>

#include "proxy_rule.hpp"

namespace veltora {

std::optional<std::string> system_env(const char* name) {
  // Only read: nothing in the program sets the environment after start.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<RegistryProxy> system_registry_proxy() { return std::nullopt; }

}  // namespace veltora
