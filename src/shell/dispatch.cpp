/*
 * Decides where a page's call goes and makes sure it gets an answer. Commands with the "plugin:"
 * prefix must pass the authority check and then go to the shell's operations. All other commands
 * go to the program's handler unchecked. A failure or an unclaimed command becomes a rejection,
 * unless an answer was already given.
 */
#include "webshell/dispatch.hpp"

#include <exception>
#include <string>

namespace webshell {

// Example: "plugin:event|emit" is checked against the caller's window label and page, while
// "greet" is routed to the program without a check.
Result<Route> route_call(const Authority& authority, std::string_view command,
                         const Caller& caller) {
  if (!command.starts_with("plugin:")) return Route::ProgramCommand;
  if (auto allowed = authority.check(command, caller.window_label, caller.page); !allowed)
    return allowed.error();
  return Route::ShellOperation;
}

void dispatch_call(const Authority& authority, Invoke& invoke, const CallTargets& targets) {
  try {
    auto route = route_call(authority, invoke.command, invoke.caller);
    if (!route) {
      invoke.reply.reject(route.error().message);
      return;
    }
    if (*route == Route::ShellOperation) {
      targets.shell_operation(invoke);
      return;
    }
    // A missing handler, or one that returns false, counts as an unknown command; a handler that
    // answered and then returned false keeps its answer.
    if (!targets.program_command || !targets.program_command(invoke)) {
      if (!invoke.reply.answered()) invoke.reply.reject(command_not_found_message(invoke.command));
    }
  } catch (const std::exception& e) {
    if (!invoke.reply.answered()) invoke.reply.reject(e.what());
  } catch (...) {
    if (!invoke.reply.answered()) invoke.reply.reject("the command failed");
  }
}

}  // namespace webshell
