// The assistant's workspace menu: which workspace serves the next answer, and
// the workspaces to choose from.
//
//   {"agent_workspace_menu", 26, CommandMode::Sync, agent_workspace_menu_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

// {"current": id or null, "workspaces": [{"id", "name", "dir"}]}: every
// workspace, most recently used first (those never used last, stored order
// kept among equals). "current" follows the workspace chosen for the latest
// recording's meeting ("none": null), else the active workspace; it is null
// unless an assistant is set up and a workspace has exactly that id.
CommandResult agent_workspace_menu_command(CommandContext& call);

} // namespace vorma::app::agent_window
