// Locking a meeting's channel to the people on it, or unlocking it: every
// line of the channel the user did not place by hand is re-attributed in one
// pass and stored with the lock flag in one transaction.
//
//   VORMA_ASSIGN_OR_RETURN(AssignmentBatch changed,
//                          channel_lock_sweep(pool, meeting_id, "system", true));
//   emit_batch_assigned(app, pool, changed);
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/reassignment.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker {

// Locks (`locked`) or unlocks `channel` ("mic" or "system") of the meeting
// and answers the line changes the transaction applied. Locking a channel
// whose roster is empty changes nothing, the flag included. Failures:
// "Invalid channel '{}'" (nothing read), the segment read's, the roster
// read's or the transaction's text (nothing stored).
Result<AssignmentBatch> channel_lock_sweep(database::DbPool& pool, std::string_view meeting_id,
                                           std::string_view channel, bool locked);

// Plans the lines of `source` ("microphone" or "system") that are not manual
// into `plan` and reports them: locked to the one roster speaker, or to the
// nearest of several; unlocked back to a strict voice match. Lines already as
// planned are left out. Reads nothing but the label of a single roster speaker.
void channel_lock_assign(database::DbPool& pool, std::span<const transcript::Segment> segments,
                         SpeakerMatcher& working, std::string_view source, bool locked,
                         std::span<const std::string> roster, store::ReassignmentPlan& plan,
                         std::vector<SegmentAssignment>& assignments,
                         std::vector<std::string>& unassigned);

} // namespace vorma::app::speaker
