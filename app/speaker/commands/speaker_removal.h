// Taking a speaker away: out of the library (deleted, or merged into another
// speaker that takes over its lines and voice), or out of one meeting ("Remove
// from call"). Each stores first, then refreshes titles and the live
// vocabulary and announces what changed.
//
//   {"db_delete_speaker", 15, Async, &speaker::commands::db_delete_speaker_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::commands {

// `speakerId`, `reassignTo` (optional: absent or null deletes): null. Events,
// in order: `db:invalidated` (meetings, upcoming, speakers, speakerGroups,
// transcript, insights, and meetingChrome when a channel lock changed);
// `speaker:batch_assigned` when the locked-channel re-sweeps moved lines;
// `speaker:candidate_dismissed` when the live roster offered the speaker.
// Refusals (the user's speaker, a merge into itself, an unreadable user
// flag) and store failures are the error, with nothing changed or emitted.
CommandResult db_delete_speaker_command(CommandContext& call);

// `meetingId`, `speakerId`: null. Events, in order:
// `speaker:candidate_dismissed` when the live roster offered the speaker;
// `speaker:reassigned` {meetingId, fromSpeakerId, toSpeakerId: null,
// toSpeakerLabel: null}; `db:invalidated` (meetings, upcoming, speakers,
// participants, transcript, and meetingChrome when a channel lock changed).
CommandResult db_bulk_unassign_speaker_segments_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
