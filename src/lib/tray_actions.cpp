#include "tray_actions.hpp"

namespace veltora {

void on_tray_menu_event(webshell::App& app, const std::string& id) {
  if (id == kTrayQuit) app.exit(0);
}

}  // namespace veltora
