// The meeting page's two reads around its transcript: the frame of the page
// (meeting, speakers, notes, screenshots, first lines, talk, provenance) and
// the transcript formatted as text for the clipboard.
//
//   {"db_get_meeting_chrome", 12, Async, database::db_get_meeting_chrome_command},
//   {"db_get_formatted_transcript", 12, Async, database::db_get_formatted_transcript_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::transcript {

// `meetingId`: the meeting chrome object, or null when no meeting has the id.
// The pending recording, the call apps and the sync service are read before
// the blocking job starts. Failures: the first failing read's text, "Task
// join error: {}".
CommandResult db_get_meeting_chrome_command(CommandContext& call);

// `meetingId`, `options` (optional TranscriptOptions; missing or null: every
// field absent): the transcript text as a JSON string, "" when nothing is left
// to show, null when no meeting has the id. Failures: the formatter's text,
// "Task join error: {}".
CommandResult db_get_formatted_transcript_command(CommandContext& call);

} // namespace vorma::app::transcript
