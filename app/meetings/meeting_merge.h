// Absorbing one ended meeting into another: the secondary's transcript is
// re-timed onto the primary's clock, every row hanging off it moves, people
// and tags are united, chapters merged, end time, stop details, keep-audio,
// notes and the assistant choice carried, and the secondary is deleted. One
// transaction on the writer; the audio merge follows in the merge commands.
//
//   auto merged = run_merge_with_next(pool, id, absorb_meeting);
#pragma once

#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// Refusals: "Cannot merge a meeting into itself", "Primary meeting {} not
// found: {}", "Cannot merge into primary meeting {} in state '{}' — only
// ended meetings can be merge targets", "Cannot merge into primary meeting {}
// — imports cannot be merge targets", "Secondary meeting {} not found: {}",
// "Cannot merge secondary meeting {} in state '{}' — only ended meetings can
// be merged", "Cannot merge secondary meeting {} — imports cannot be merged";
// and one "Failed to …" text per database step. A failure leaves both as
// they were.
Status absorb_meeting(database::DbPool& pool, std::string_view primary,
                      std::string_view secondary);

} // namespace vorma::app::meetings
