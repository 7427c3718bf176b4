// Deleting a speaker, or merging it into another: the target takes over its
// lines, runner-up marks, addresses, participations, groups, as many voice
// references as it has free slots and its frozen statistics; then matchers,
// live roster and the locked channels of its meetings follow.
//
//   VORMA_ASSIGN_OR_RETURN(auto outcome, delete_speaker(*state, speaker_id, target));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/store/removals.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
struct AppState;
}
namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::speaker::store {

struct DeleteSpeakerOutcome {
  std::vector<OrderedJson> assignments; // assignment payloads of the re-sweeps
  std::vector<std::string> unassigned_segment_ids;
  bool lost_roster = false;
  std::vector<std::string> people_title_meeting_ids; // taken before the change
  std::optional<LiveRosterRemoval> live_roster;
};

// Refuses the user's own speaker ("Cannot delete the user speaker"), a merge
// into itself, and a speaker whose `isUser` cannot be read, before any
// change. Errors of the reads and of the delete or merge transaction end it
// with nothing changed; the re-sweeps after it only log.
Result<DeleteSpeakerOutcome> delete_speaker(AppState& state, std::string_view speaker_id,
                                            const std::optional<std::string>& reassign_to);

// The plain delete on the writer (cascades do the rest); a missing speaker
// deletes nothing and succeeds. Failures: "Cannot delete the user speaker",
// "Failed to read speaker {} before deleting it: {}", "Failed to delete
// speaker {}: {}".
Status delete_speaker_row(database::DbPool& pool, std::string_view speaker_id);

// Inside the merge transaction: the source's lowest-slot references into the
// target's free slots, keeping their times and review state.
Status merge_voice_ref_slots(database::Connection& tx, std::string_view source_id,
                             std::string_view target_id);

// Inside the merge transaction: frozen statistics folded or relabelled.
// Failure: "Failed to relabel frozen insights {} -> {}: {}".
Status relabel_frozen_insights(database::Connection& tx, std::string_view source_id,
                               std::string_view target_id);

} // namespace vorma::app::speaker::store
