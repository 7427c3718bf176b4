// The people view's review of voice references: a speaker's slots, the
// learned references nobody confirmed yet, lines that would make a new
// reference, the clips of unassigned lines to name, and one meeting's voices.
// Clips of the meeting being recorded are cut from the live capture.
//
//   {"db_list_unassigned_clips", 15, Async, &db_list_unassigned_clips_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::commands {

// `speakerId`: the speaker's references in slot order.
CommandResult db_get_voice_references_command(CommandContext& call);
// No arguments: every unconfirmed reference with a clip, oldest first.
CommandResult db_list_unreviewed_voice_refs_command(CommandContext& call);
// `speakerId`, `slot`: null, then `db:invalidated` with `speakers` (a missing
// slot succeeds too).
CommandResult db_mark_voice_ref_reviewed_command(CommandContext& call);
// `speakerId`: at most six lines that would give the speaker a new reference.
CommandResult db_list_voice_ref_candidates_command(CommandContext& call);
// No arguments: at most 40 clips of unassigned lines, three per meeting.
CommandResult db_list_unassigned_clips_command(CommandContext& call);
// `meetingId`: {"clips", "prints"}: up to 40 of the meeting's unassigned
// clips, then its unreviewed references; the first failure ends it.
CommandResult db_meeting_voices_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
