// Recording commands whose bodies live in this module.
//
//   {"recording_set_link", ..., Sync, &recording_set_link_command},
#pragma once

#include "app/commands/command_context.h"
#include "app/commands/command_result.h"

namespace vorma::app::recording {

// Links the live recording of "generation" to the call app keyed "app" (or to
// none when "app" is missing or null). Answers whether the link was applied;
// on success publishes the new outlook and wakes the call detection.
CommandResult recording_set_link_command(CommandContext& call);

// Cancels a parked recording start, if any (its 'starting' meeting row is
// deleted and `recording:pending-cleared` sent). Answers null either way.
CommandResult recording_cancel_pending_command(CommandContext& call);

} // namespace vorma::app::recording
