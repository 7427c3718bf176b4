// The one command dispatcher: finds a front-end call's row in the command
// table and runs it in the row's mode, answering the call exactly once.
//
//   shell.set_invoke_handler(
//       [&app](shell::CommandInvocation&& call) { return dispatch_command(app, std::move(call));
//       });
#pragma once

#include "app/commands/command_table.h"
#include "app/frame/app_handle.h"
#include "platform/shell/invocation.h"

namespace vorma::app {

// True when a command bears the call's name: the call is then taken over and
// answered (at once for a synchronous row, from a runtime task for an
// asynchronous one). False leaves the call untouched for the shell to refuse.
bool dispatch_command(AppHandle& app, shell::CommandInvocation&& call);

// Runs `row` for `call` in the row's mode and answers it once; what
// dispatch_command does after a match.
void run_command(AppHandle& app, const CommandRow& row, shell::CommandInvocation&& call);

} // namespace vorma::app
