// The meeting page's participant commands (list, pin to a channel, lock a
// channel) and the follow-up every new or re-channelled participant gets:
// the live roster and matcher learn of it, the meeting is re-matched, locked
// channels are swept again, and stale suggestions and lock proposals go.
//
//   {"db_set_meeting_channel_locked", ..., Async, &db_set_meeting_channel_locked_command},
//   VORMA_ASSIGN_OR_RETURN(std::size_t assigned, add_meeting_participant(app, meeting, speaker));
#pragma once

#include <cstddef>
#include <string_view>

#include "app/commands/command_result.h"
#include "app/speaker/matcher_scoring.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app
namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::speaker {
class SpeakerMatcher;
}

namespace vorma::app::speaker::store {

// Whether `meeting_id` is the meeting being recorded now (false when nothing
// is, or before the application state is registered).
bool meeting_is_live(AppHandle& app, std::string_view meeting_id);

// Without `inserted`: an empty batch. Otherwise brings the speaker into the
// live matcher when `is_live` and it is missing there, builds the meeting's
// working matcher and, when that holds the speaker, re-matches the meeting's
// lines (stored). Failure: the re-match's text.
Result<AssignmentBatch> rematch_for_added_participant(database::DbPool& pool,
                                                      SpeakerMatcher& live_matcher,
                                                      std::string_view meeting_id,
                                                      std::string_view speaker_id, bool inserted,
                                                      bool is_live);

// The tail after a participant was added or re-channelled; the number of
// lines its re-match assigned. A new participant's pending suggestion is
// dropped (the live roster confirms it and the engine's vocabulary is rebuilt
// when `is_live`), its meeting re-matched and its locked channels swept again
// and announced; a live meeting's lock proposal is re-checked; the people
// title is refreshed. The participant stays when a later step fails, whose
// error is returned.
Result<std::size_t> add_participant_and_apply(AppHandle& app, std::string_view meeting_id,
                                              std::string_view speaker_id, bool inserted,
                                              bool is_live);

// The user adds a participant: `insert_participant_clearing_removal`, then
// `add_participant_and_apply`.
Result<std::size_t> add_meeting_participant(AppHandle& app, std::string_view meeting_id,
                                            std::string_view speaker_id);

// `meetingId`: [{"id","label","notes","color"}] by label, unnamed last.
CommandResult db_list_meeting_participants_command(CommandContext& call);
// `meetingId`: [{"speakerId","channel"}].
CommandResult db_list_meeting_participant_channels_command(CommandContext& call);
// `meetingId`, `speakerId`, `channel` (text or null): pins the participant
// (adding it when new) and sweeps the locked channels; null.
CommandResult db_set_meeting_participant_channel_command(CommandContext& call);
// `meetingId`, `channel`, `locked`: locks or unlocks the channel and
// re-attributes its lines; null. Locking an empty channel fails with
// "Cannot lock a channel with no participants.".
CommandResult db_set_meeting_channel_locked_command(CommandContext& call);

} // namespace vorma::app::speaker::store
