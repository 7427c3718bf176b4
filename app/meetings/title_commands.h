// The front end's title and series commands: renaming a meeting and reading
// its neighbours in its recurring series.
//
//   {"db_update_meeting_title", ..., Async, &db_update_meeting_title_command},
//   {"db_fetch_series_history", ..., Async, &db_fetch_series_history_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::meetings {

// `id`, `title`: stores the title as the user's own, exactly as sent, and hands
// the change to the export side (which tells the windows). Answers null; sends
// no `db:invalidated`. Failures: "The title is empty." for a blank title (the
// stored one stays), the write's text, "Task join error: {}".
CommandResult db_update_meeting_title_command(CommandContext& call);

// `meetingId`: answers {"earlier":[...],"later":[...]}. Failures: the read's
// text, "Task join error: {}".
CommandResult db_fetch_series_history_command(CommandContext& call);

} // namespace vorma::app::meetings
