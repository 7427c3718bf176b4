// The meeting page's "add a person" command: one known speaker joins a
// meeting as a participant, with everything that follows from it (re-match,
// roster and suggestion updates, lock hints, titles).
//
//   {"db_add_meeting_participant", 15, Async, &commands::db_add_meeting_participant_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::commands {

// `meetingId`, `speakerId`: null; an existing participant is no error. The
// store's failures are the command's.
CommandResult db_add_meeting_participant_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
