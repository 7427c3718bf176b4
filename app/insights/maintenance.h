// Keeps the derived insight rows in step with the library: the recompute
// queue `insight_dirty` filled by triggers and by the preparation, the
// version row of `insight_state`, the refresh that works the queue off
// (reading on readers, writing in short writer transactions), the dictation
// buckets and the reset.
//
//   VORMA_TRY(prepare_insights(pool));
//   VORMA_ASSIGN_OR_RETURN(auto changed, refresh_dirty_insights(pool, kOldestMarkFirst));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/insights/insight_rollups.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::insights {

// The rule a meeting must meet to have insight rows, on the alias `m`.
extern const std::string_view kCountingCondition;

// The worker's order: oldest mark first.
extern const std::string_view kOldestMarkFirst;
// The snapshot's order: newest meeting first, meetings that are gone last.
extern const std::string_view kNewestMeetingFirst;

// The version of the computation; stored rows of an older one are redone.
inline constexpr std::int64_t kInsightsVersion = 1;

// Marks the counted meetings (only those without rows, or every one whose
// rows are not frozen). Failure: "Failed to queue meetings for insights: {}".
Status queue_insight_meetings(database::Connection& conn, bool only_missing);

// Failure: "Failed to write insights version: {}".
Status write_insights_version(database::Connection& conn);

// Brings the queue and the dictation buckets in line with the stored
// version. Looks on a reader first and takes the writer only when there is
// something to write: in one transaction for a small library, else in steps
// of a few milliseconds with the version written last, so that a
// preparation cut short is done again in full.
Status prepare_insights(database::DbPool& pool);

// How long one writer transaction of the refresh may hold the writer, and
// the clock it is measured by (empty: std::chrono::steady_clock; tests pass
// a fake). `before_writes`, when set, runs after each group of meetings has
// been read and before their rows are written (tests change a meeting there).
struct RefreshPacing {
  std::chrono::steady_clock::duration batch_budget = std::chrono::milliseconds(10);
  std::function<std::chrono::steady_clock::time_point()> clock{};
  std::function<void()> before_writes{};
};

// Recomputes up to `limit` queued meetings in the order `id_query` gives
// (read on a reader); gives how many meetings had rows written or removed.
// Each meeting is read and computed on a reader, in one read transaction
// with its mark; the writer only claims the mark, if it is still the one
// read, and writes, in transactions of at most `pacing.batch_budget` each
// (one meeting at least) with a 5 ms pause between. A meeting marked again
// since its read keeps its new mark for the next round. A meeting that fails
// is logged, keeps its mark and old rows, and does not stop the others.
Result<std::int64_t> refresh_dirty_insights(database::DbPool& pool, std::string_view id_query,
                                            std::optional<std::int64_t> limit = std::nullopt,
                                            const ConferencingLabel& label = {},
                                            const RefreshPacing& pacing = {});

// Empties `insight_dictation_bucket` and counts every stored dictation
// again, on the caller's connection and transaction.
Status rebuild_dictation_buckets(database::Connection& conn);

// Drops every insight row (frozen history included), rebuilds the buckets
// and queues every counted meeting, in one writer transaction.
Status reset_insights(database::DbPool& pool);

} // namespace vorma::app::insights
