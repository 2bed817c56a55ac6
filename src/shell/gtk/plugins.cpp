#include "webshell/app.hpp"

namespace webshell {

Plugin global_shortcut_plugin() {
  // No shortcut is registered with the system and no handler is set.
  return Plugin{"global-shortcut", ""};
}

Plugin opener_plugin() { return Plugin{"opener", ""}; }

}  // namespace webshell
