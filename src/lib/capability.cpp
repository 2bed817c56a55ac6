/*
 * Parses the embedded catalogue and capability JSON and puts the build's service origin into the
 * remote URL patterns. It then resolves both into the shell's authority. page_is_admitted only
 * asks that authority.
 */
#include "capability.hpp"

#include <string>

namespace veltora {

using webshell::Result;

Result<webshell::Authority> build_authority(std::string_view service_origin) {
  auto catalogue = webshell::parse_catalogue(kCatalogueJson);
  if (!catalogue)
    return webshell::make_error("cannot parse the permission catalogue: " +
                                catalogue.error().message);
  auto capability = webshell::parse_capability(kAppCapabilityJson);
  if (!capability)
    return webshell::make_error("cannot parse app-capability: " + capability.error().message);
  for (auto& url : capability->remote_urls)
    if (auto at = url.find(kServiceOriginPlaceholder); at != std::string::npos)
      url.replace(at, kServiceOriginPlaceholder.size(), service_origin);
  return webshell::Authority::resolve(*catalogue, {*capability});
}

bool page_is_admitted(const webshell::Authority& authority, std::string_view window_label,
                      const webshell::CallingPage& page) {
  return authority.admits(window_label, page);
}

}  // namespace veltora
