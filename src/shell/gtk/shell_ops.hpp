// The shell's own operations ("plugin:AREA|OPERATION"), run after the
// capability check admitted the call.
#pragma once

#include "shell_app.hpp"

namespace webshell::gtk {

// Runs the operation and answers the call. Runs on the loop thread.
void run_shell_op(ShellApp& app, Invoke& invoke);

// Binds the handlers to the list of implemented operations; a name without
// exactly one handler ends the process with a message. Called once at start.
void bind_shell_ops();

}  // namespace webshell::gtk
