// The insights screen's whole picture of one range, assembled on demand:
// the upkeep of the stored rows first (with a bounded inline refresh), then
// every read in one read transaction on a reader, so that the figures agree
// with each other, then the figures computed in memory.
//
//   VORMA_ASSIGN_OR_RETURN(auto snapshot, insights_snapshot(pool, range, now));
//   if (snapshot.counting > 0) wake_worker();
#pragma once

#include <cstdint>

#include "app/insights/snapshot/breakdowns.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::insights {

// How many queued meetings one snapshot recomputes itself, newest first;
// the worker does the rest.
inline constexpr std::int64_t kSnapshotRefreshLimit = 25;

// The snapshot of `range` at `now`, with `counting` the meetings still
// queued. Failures: the upkeep's texts, "Failed to count queued meetings:
// {}", "Failed to check for insights data: {}", "Failed to read insights
// scheduled meetings: {}", "Failed to read the first meeting: {}", the row
// loaders' texts.
Result<InsightsSnapshot> insights_snapshot(database::DbPool& pool, InsightsRange range,
                                           const InsightsNow& now);

} // namespace vorma::app::insights
