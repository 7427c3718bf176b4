// The front end's transcript note commands: add, edit and delete one note.
// None of them sends `db:invalidated`: the meeting view changes its own list
// at once and reads the stored one with the meeting's chrome.
//
//   {"db_insert_note", 17, Async, &db_insert_note_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::content {

// `note`: a note object (see note_from_json); answers null. A note object
// that does not read fails before anything is stored.
CommandResult db_insert_note_command(CommandContext& call);
// `id`, `text`, `startTime` (or null), `segmentId` (or null): answers null.
CommandResult db_update_note_command(CommandContext& call);
// `id`: answers null.
CommandResult db_delete_note_command(CommandContext& call);

} // namespace vorma::app::content
