// Where a page's call goes: the shell's own operations ("plugin:" names),
// which the capability must grant to the caller first, or the program's
// command handler for every other name. Callable on any thread; the
// targets run on the calling thread.
#pragma once

#include <functional>
#include <string_view>

#include "webshell/authority.hpp"
#include "webshell/invoke.hpp"
#include "webshell/result.hpp"

namespace webshell {

enum class Route { ShellOperation, ProgramCommand };

// The route of |command| for |caller|, or the capability's refusal
// ("Command ... not allowed by ACL").
Result<Route> route_call(const Authority& authority, std::string_view command,
                         const Caller& caller);

struct CallTargets {
  // Runs a granted shell operation, which answers the call. Required.
  std::function<void(Invoke&)> shell_operation;
  // Takes a program command and answers it (now or later) and returns
  // true, or returns false for a name the program does not know. May be
  // empty: the program then knows no name.
  std::function<bool(Invoke&)> program_command;
};

// Routes |invoke| and sees that it is answered: with the refusal when the
// capability does not grant it, the not-found text when no target takes
// it, or the text of what a target threw ("the command failed" when it is
// not an exception).
void dispatch_call(const Authority& authority, Invoke& invoke, const CallTargets& targets);

}  // namespace webshell
