// Moving an ended recording between the meeting list and the import list:
// promoting an import to a meeting at a chosen start, and demoting a meeting
// made from an imported file back to an import.
//
//   {"db_demote_meeting_to_import", ..., Async, &db_demote_meeting_to_import_command},
//   auto changed = demote_meeting_to_import(pool, id);   // Result<bool>
#pragma once

#include <string_view>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// On the writer, one statement: an 'ended' meeting whose source is
// 'imported' becomes an import. Gives whether a row changed. Failure:
// "Failed to demote meeting {id}: {}".
Result<bool> demote_meeting_to_import(database::DbPool& pool, std::string_view meeting_id);

// `id`: demotes; when a row changed sends `db:invalidated` with meetings,
// imports, meetingChrome. Answers null. Failures: the demotion's text,
// "Task join error: {}".
CommandResult db_demote_meeting_to_import_command(CommandContext& call);

// `id`, `startedAt` (seconds): an ended import becomes a meeting at that start
// with the same duration, its recording device unchanged; the same broadcast
// when a row changed. Answers null. Failures: "Failed to promote import {id}:
// {}", "Task join error: {}".
CommandResult db_promote_import_to_meeting_command(CommandContext& call);

} // namespace vorma::app::meetings
