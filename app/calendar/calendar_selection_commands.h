// The front end's view of one account's calendars: list them, switch one on
// or off for sync, and re-read the account's calendar list at once.
//
//   {"calendar_list_connection_calendars", 22, CommandMode::Async,
//    calendar_list_connection_calendars_command},
//
// Each answers a JSON array of {"calendarId", "label", "isPrimary",
// "isSelected"} objects or null; errors are the sentences the page shows.
#pragma once

#include <vector>

#include "app/calendar/calendar_source_state.h"
#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// The calendars as the page lists them, in the given order.
OrderedJson calendar_list_json(const std::vector<CalendarSource>& calendars);

// {connectionId}: the connection's present calendars, primary first, then by label.
CommandResult calendar_list_connection_calendars_command(CommandContext& call);

// {connectionId, calendarId, selected}: switches one calendar on or off;
// switching off removes its unannotated scheduled meetings. Either way a
// background sync of the connection follows. Answers null.
CommandResult calendar_set_calendar_selected_command(CommandContext& call);

// {connectionId}: reconciles the account's calendar list now (no hourly
// gate), then answers the list as `calendar_list_connection_calendars` does.
// A failed reconcile answers the error kind's sentence.
CommandResult calendar_refresh_connection_calendars_command(CommandContext& call);

} // namespace vorma::app::calendar
