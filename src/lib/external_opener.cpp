/*
 * Serves open_external: the checked url goes to the platform opener, and either step's error
 * becomes the command's answer.
 */
#include "external_opener.hpp"

namespace veltora {

webshell::Result<nlohmann::json> open_external(const CommandCall& call) {
  auto target = check_external(call.args.text("url"));
  if (!target) return target.error();
  auto opened = open_external_target(*target);
  if (!opened) return opened.error();
  return nlohmann::json(nullptr);
}

}  // namespace veltora
