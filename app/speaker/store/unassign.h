// Taking speakers off lines and out of meetings without deleting them: one
// line by the user's hand, or one speaker from every line of one meeting
// (which also removes it as a participant and marks it removed).
//
//   VORMA_TRY(unassign_segment_speaker(pool, segment_id));
//   VORMA_ASSIGN_OR_RETURN(auto outcome, bulk_unassign_speaker_segments(*state, speaker, meeting,
//   live));
#pragma once

#include <optional>
#include <string_view>

#include "app/speaker/store/removals.h"
#include "vorma-core/error.h"

namespace vorma::app {
struct AppState;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

// On the writer, manual lines included; a missing line is no error. Failure:
// "Failed to manually unassign segment speaker {}: {}".
Status unassign_segment_speaker(database::DbPool& pool, std::string_view segment_id);

struct BulkUnassignOutcome {
  bool lock_released = false; // a channel lock lost its last roster speaker
  std::optional<LiveRosterRemoval> live_roster;
};

// One writer transaction: clears the speaker from the meeting's lines, drops
// its participant row, marks it removed, re-checks the channel locks; then,
// only for the live meeting, evicts it from both matchers and the live
// roster. Failures: "Failed to begin bulk unassign transaction: {}", "Failed
// to bulk unassign speaker {} in meeting {}: {}", "Failed to remove
// participant ({}, {}): {}", the mark's and the lock re-check's texts,
// "Failed to commit bulk unassign transaction: {}".
Result<BulkUnassignOutcome> bulk_unassign_speaker_segments(AppState& state,
                                                           std::string_view speaker_id,
                                                           std::string_view meeting_id,
                                                           bool is_live_meeting);

} // namespace vorma::app::speaker::store
