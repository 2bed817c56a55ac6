#include "opener_click_script.hpp"
#include "webshell/app.hpp"

namespace webshell {

Plugin global_shortcut_plugin() {
  // No shortcut is registered with the system and no handler is set; its
  // operations reach pages only as far as the capability grants them.
  return Plugin{"global-shortcut", ""};
}

Plugin opener_plugin() { return Plugin{"opener", kOpenerClickScript}; }

}  // namespace webshell
