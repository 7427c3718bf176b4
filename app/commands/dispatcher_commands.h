// Small synchronous command bodies that read or nudge shared state in one
// step: the assistant's workspace menu and listening mode, the speech models'
// readiness, the import batch's status and the cancel of a parked recording.
//
//   {"agent_workspace_menu", 20, CommandMode::Sync, agent_workspace_menu_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app {

// {"current": id or null, "workspaces": [{"id", "name", "dir"}]}: every
// workspace, most recently used first (those never used last, stored order
// kept among equals). "current" follows the workspace chosen for the latest
// recording's meeting ("none": null), else the active workspace; it is null
// unless an assistant is set up and a workspace has exactly that id.
CommandResult agent_workspace_menu_command(CommandContext& call);

// Whether the loaded speech-model set was loaded for the settings'
// `asrModelVersion`; false while none is loaded.
CommandResult engine_get_models_ready_command(CommandContext& call);

// The running import batch's status, or null when none runs. Needs no
// application state, so it answers from the first call on; never refuses.
CommandResult engine_get_import_batch_command(CommandContext& call);

// Cancels a parked recording start, if any (its 'starting' meeting row is
// deleted). Answers null either way.
CommandResult recording_cancel_pending_command(CommandContext& call);

// {mode}: stores the assistant's listening mode ("onAddress"; any other string
// is silent; {"onAddress": null} is read like "onAddress") and answers the whole
// updated settings document. Refused with "no assistant is set up" when no
// assistant identity exists (nothing changes and no settings:changed is sent).
CommandResult settings_set_agent_mode_command(CommandContext& call);

} // namespace vorma::app
