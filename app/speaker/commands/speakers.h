// The direct edits of speakers and lines: a new speaker from a name, a new
// display name everywhere, and one line without its speaker.
//
//   {"db_create_speaker", 15, Async, &commands::db_create_speaker_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::commands {

// `label` (stored as given): the new speaker {"id","label","notes","color"},
// its colour the default of its fresh id; emits `speaker:created`
// {speakerId, label, color}, then `db:invalidated` [speakers].
CommandResult db_create_speaker_command(CommandContext& call);
// `speakerId`, `label` (trimmed; a blank one is refused): null. Emits
// `speaker:renamed` {speakerId, label}, then `db:invalidated` [speakers], and
// refreshes the live vocabulary and the people titles naming the speaker. A
// label that could not be stored is the command's error and emits nothing.
CommandResult db_rename_speaker_command(CommandContext& call);
// `segmentId`: null; drops a pending live pick of the line and clears its
// speaker, manual or not. Emits `speaker:unassigned` {segmentId}, then
// `db:invalidated` [insights, unclaimedLines], and refreshes the line's
// meeting's people title. A missing line is no error.
CommandResult db_unassign_segment_speaker_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
