/*
 * Builds the insights figures of one range in stages that depend on their order: stored rows are
 * brought up to date, the remaining queue is counted, the rows are read into a SnapshotInputs, and
 * insights_breakdowns turns that into the result. The range and `now` become PeriodBounds once,
 * and those bounds set the windows of the range's reads. A failing step returns its error at once,
 * so no partly filled snapshot leaves here.
 */
#include "app/insights/snapshot/insights_snapshot.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "app/database/pool.h"
#include "app/insights/maintenance.h"

namespace vorma::app::insights {
namespace {

Result<std::int64_t> count_queued(database::DbPool& pool) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  auto count = database::query_value<std::int64_t>(reader.connection(),
                                                   "SELECT COUNT(*) FROM insight_dirty");
  if (!count) return fail("Failed to count queued meetings: {}", count.error().message);
  return count->value_or(0);
}

// Looks at the whole library, not the range: a single meeting row or dictation bucket of any age
// makes this false.
Result<bool> library_is_empty(database::Connection& conn) {
  auto empty = database::query_value<bool>(
      conn, "SELECT NOT EXISTS (SELECT 1 FROM insight_meeting)\n"
            "                AND NOT EXISTS (SELECT 1 FROM insight_dictation_bucket)");
  if (!empty) return fail("Failed to check for insights data: {}", empty.error().message);
  return empty->value_or(true);
}

// The meetings still to come in the rest of this week or month, from now to
// the midnight after the period's last day, by their planned start.
Result<std::vector<ScheduledItem>> read_scheduled(database::Connection& conn, InsightsRange range,
                                                  const InsightsNow& now,
                                                  const PeriodBounds& bounds) {
  if (range != InsightsRange::ThisWeek && range != InsightsRange::ThisMonth) return {};
  // On Wednesday 18 June 2025 this week's last day is Sunday the 22nd, so `until` is Monday's
  // midnight: a 23:30 meeting on Sunday is listed, one at Monday 00:00 is not.
  const LocalDate last = period_dates(range, now.today, bounds).last;
  const double until = local_timestamp(last + date::days{1}, std::chrono::milliseconds{0});
  auto stmt = conn.prepare_cached(
      "SELECT COALESCE(scheduledTitle, title), COALESCE(scheduledStartAt, startedAt) AS s, "
      "scheduledEndAt FROM meeting WHERE state = 'scheduled' AND s >= ?1 AND s < ?2 ORDER BY s");
  if (!stmt) return fail("Failed to read insights scheduled meetings: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(bounds.end, until); !bound)
    return fail("Failed to read insights scheduled meetings: {}", bound.error().message);
  return collect_scheduled_rows(*stmt);
}

Result<std::optional<double>> first_meeting_start(database::Connection& conn) {
  auto first =
      database::query_value<std::optional<double>>(conn, "SELECT MIN(startedAt) FROM insight_meeting");
  if (!first) return fail("Failed to read the first meeting: {}", first.error().message);
  // MIN over an empty table still yields a row, holding NULL, so the inner optional is empty then;
  // value_or covers the case of no row.
  return first->value_or(std::nullopt);
}

// Every read of the snapshot, on one connection held for all of them.
Result<SnapshotInputs> load_inputs(database::Connection& conn, InsightsRange range,
                                   const InsightsNow& now, const PeriodBounds& bounds) {
  // The previous period's figures come from the same rows, so the window
  // reaches back to its start.
  const double window_start =
      bounds.previous ? std::min(bounds.start, bounds.previous->start) : bounds.start;
  SnapshotInputs inputs;
  VORMA_ASSIGN_OR_RETURN(inputs.empty, library_is_empty(conn));
  // The weekly pace has a start of its own, derived from the range's end alone, hence its separate
  // load of buckets below.
  const double pace_start = weekly_pace_start(bounds.end);
  VORMA_ASSIGN_OR_RETURN(inputs.scheduled, read_scheduled(conn, range, now, bounds));
  VORMA_ASSIGN_OR_RETURN(inputs.first_meeting_start, first_meeting_start(conn));
  VORMA_ASSIGN_OR_RETURN(inputs.meetings, load_insight_rows(conn, window_start, bounds.end));
  // A start inside a slot moves back to the slot's beginning, or that slot's bucket would be
  // missed: 1750262700 becomes 1750262400.
  VORMA_ASSIGN_OR_RETURN(inputs.buckets,
                         load_dictation_buckets(conn, slot_floor(window_start), bounds.end));
  VORMA_ASSIGN_OR_RETURN(inputs.weekly_pace_buckets,
                         load_dictation_buckets(conn, slot_floor(pace_start), bounds.end));
  VORMA_ASSIGN_OR_RETURN(inputs.dictation_days, load_dictation_days(conn));
  VORMA_ASSIGN_OR_RETURN(inputs.first_meetings, load_first_meetings(conn));
  return inputs;
}

} // namespace

Result<InsightsSnapshot> insights_snapshot(database::DbPool& pool, InsightsRange range,
                                           const InsightsNow& now) {
  // Must precede the first calendar call and last until the breakdowns are done, so that bounds
  // and figures use the same zone.
  const LocalZoneScope zone;
  VORMA_TRY(prepare_insights(pool));
  // Has to come before the count and the reads: of 30 queued meetings 25 are recomputed here, and
  // 5 are then reported as `counting`.
  VORMA_TRY(refresh_dirty_insights(pool, kNewestMeetingFirst, kSnapshotRefreshLimit));
  VORMA_ASSIGN_OR_RETURN(const std::int64_t queued, count_queued(pool));

  const PeriodBounds bounds = period_bounds(range, now);
  // Declared outside the block so that the inputs outlive the read transaction, and the breakdowns
  // run without holding it.
  SnapshotInputs inputs;
  {
    // One read transaction on a reader: every read sees the same state, and
    // writers (a live recording above all) go on meanwhile.
    VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
    VORMA_ASSIGN_OR_RETURN(auto read, reader->begin());
    VORMA_ASSIGN_OR_RETURN(inputs, load_inputs(read.connection(), range, now, bounds));
  }
  InsightsSnapshot snapshot = insights_breakdowns(inputs, range, now);
  snapshot.counting = queued;
  return snapshot;
}

} // namespace vorma::app::insights
