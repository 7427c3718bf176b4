// The front end's meeting library reads: the recorded meetings, the imports,
// one meeting and the upcoming scheduled meetings of the calendar window.
//
//   {"db_fetch_meetings", ..., Async, &db_fetch_meetings_command},
//   auto end = upcoming_window_end(upcoming_window_days(calendar.upcoming_window), now_seconds());
//   auto shown = filter_candidates_by_platform(std::move(rows), calendar.visibility);
#pragma once

#include <optional>
#include <vector>

#include "app/commands/command_result.h"
#include "app/meetings/meeting.h"
#include "app/settings/settings_calendar.h"
#include "vorma-core/error.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// Days the upcoming list reaches, today included: 1, 2, 3 or 7; 7 when unset.
int upcoming_window_days(std::optional<settings::UpcomingWindow> window);

// Local midnight at the start of the day `days` after the local date of
// `now` (the zone `TZ` names, else the system's): the earlier instant when
// the clocks pass that midnight twice, now + days x 86400 when they skip it.
double upcoming_window_end(int days, double now);

// Keeps, in order: non-calendar meetings; calendar meetings without a link
// only when links are not required; calendar meetings with a link when no
// provider filter is set, or when the link's recognised provider is listed.
std::vector<Meeting> filter_candidates_by_platform(std::vector<Meeting> meetings,
                                                   const settings::CalendarVisibilitySettings& vis);

// The upcoming scheduled meetings, from half an hour before `now` to the end
// of the calendar window, filtered for the visibility settings. Failures: the
// upcoming read's texts unchanged.
Result<std::vector<Meeting>> upcoming_window_range(database::DbPool& pool,
                                                   const settings::CalendarSettings& calendar,
                                                   double now);

// No arguments: the library list, newest first, answered as JSON text.
CommandTextResult db_fetch_meetings_command(CommandContext& call);
// No arguments: the imports, newest first.
CommandResult db_fetch_imports_command(CommandContext& call);
// `id`: the meeting, or null when there is no such row.
CommandResult db_fetch_meeting_command(CommandContext& call);
// No arguments: the upcoming meetings of the calendar window, earliest first.
CommandResult db_fetch_upcoming_meetings_command(CommandContext& call);
// Every command also fails with "Task join error: {}" when its job is lost.

} // namespace vorma::app::meetings
