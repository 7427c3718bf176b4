// The insights screen's commands.
//
//   {"db_fetch_insights", 36, Async, insights::db_fetch_insights_command},
//   {"db_fetch_meeting_insights", 36, Async, insights::db_fetch_meeting_insights_command},
//   {"db_insights_meetings", 36, Async, insights::db_insights_meetings_command},
//   {"db_reset_insights_data", 36, Async, insights::db_reset_insights_data_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::insights {

// `range`: the snapshot of that range; wakes the worker when meetings are
// still queued. Failures: the snapshot's texts, "Task join error: {}".
CommandResult db_fetch_insights_command(CommandContext& call);

// `meetingId`: one meeting's figures against the user's typical meeting, or
// null. Failures: the reads' texts, "Task join error: {}".
CommandResult db_fetch_meeting_insights_command(CommandContext& call);

// `range`, `selection`: the meetings behind one figure. Failures: the
// argument error, the loader's text, "Task join error: {}".
CommandResult db_insights_meetings_command(CommandContext& call);

// No arguments: drops and rebuilds every insight row; emits
// `db:invalidated` with insights and meetings. Failures: the reset's text,
// "Task join error: {}".
CommandResult db_reset_insights_data_command(CommandContext& call);

} // namespace vorma::app::insights
