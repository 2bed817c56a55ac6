#include "shell_ops.hpp"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "shell_op.hpp"
#include "webshell/shell_operations.hpp"

namespace webshell::gtk {
namespace {

// Every handler, by name; bound once, after checking that each implemented
// name has exactly one handler.
const std::unordered_map<std::string_view, ShellOp>& operations() {
  static const std::unordered_map<std::string_view, ShellOp> table = [] {
    std::vector<std::string_view> names;
    std::unordered_map<std::string_view, ShellOp> t;
    for (auto area :
         {app_operations(), event_operations(), window_operations(), webview_operations(),
          path_operations(), opener_operations(), image_operations(), menu_operations(),
          tray_operations(), resource_operations()}) {
      for (const OpBinding& b : area) {
        names.push_back(b.name);
        t.emplace(b.name, b.run);
      }
    }
    // A binding that disagrees with the list is a fault of this build.
    if (auto checked = check_operation_binding(names); !checked) {
      std::fprintf(stderr, "%s\n", checked.error().message.c_str());
      std::abort();
    }
    return t;
  }();
  return table;
}

}  // namespace

void bind_shell_ops() { operations(); }

void run_shell_op(ShellApp& app, Invoke& in) {
  auto it = operations().find(in.command);
  if (it == operations().end()) {
    in.reply.reject(in.command + " is not available in this build");
    return;
  }
  try {
    if (auto done = it->second(app, in); !done && !in.reply.answered())
      in.reply.reject(done.error().message);
  } catch (const std::exception& e) {
    // Out of memory, or a fault of ours: the call is still answered.
    if (!in.reply.answered()) in.reply.reject(e.what());
  }
}

}  // namespace webshell::gtk
