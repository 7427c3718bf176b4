// The front end's `db_create_manual_meeting`: schedules a meeting by hand
// (state 'scheduled', source 'manual') and tells the windows the upcoming
// list changed.
//
//   {"db_create_manual_meeting", ..., &db_create_manual_meeting_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::meetings {

// `title`: string; `startedAt`: seconds; `durationMinutes`, `notes` (stored
// as humanNotes), `meetingUrl`: optional. Answers the created meeting.
// Failures: the creation's texts unchanged, "Task join error: {}".
CommandResult db_create_manual_meeting_command(CommandContext& call);

} // namespace vorma::app::meetings
