/*
 * Clears away scheduled meetings whose time has passed, in one write transaction. An UPDATE first
 * ends the stale rows that hold something of the user's, then a DELETE removes the stale rows that
 * do not and collects their ids. Both build on the same start, end and annotation expressions, the
 * last one negated in the DELETE, so no row fits both. A failed step returns before the commit,
 * and the promotions are undone too.
 */
#include "app/meetings/stale_scheduled.h"

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-core/clock.h"

namespace vorma::app::meetings {
namespace {

// A row's start and end as the schedule gives them, else as recorded.
constexpr std::string_view kStart = "COALESCE(scheduledStartAt, startedAt)";
// Start and end fall back separately, so a row with only a scheduled start is still judged by its
// recorded end.
constexpr std::string_view kEnd = "COALESCE(scheduledEndAt, endedAt)";

} // namespace

Result<StaleScheduledOutcome> delete_stale_scheduled(database::DbPool& db) {
  return delete_stale_scheduled(db, now_seconds());
}

Result<StaleScheduledOutcome> delete_stale_scheduled(database::DbPool& db, double now) {
  const double stale_before = now - kStaleAfterSeconds;
  const double calendar_stale_before = now - kStaleCalendarDeleteAfterSeconds;

  auto writer = db.lock_writer();
  if (!writer) return fail("Failed to begin delete_stale_scheduled tx: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin delete_stale_scheduled tx: {}", tx.error().message);
  database::Connection& conn = tx->connection();
  StaleScheduledOutcome outcome;

  {
    const auto failed = [](const Error& e) {
      return fail("Failed to promote annotated stale scheduled meetings: {}", e.message);
    };
    // The source is not asked for, so an annotated calendar meeting is promoted after 30 minutes
    // as well.
    const std::string sql = fmt::format(
        "UPDATE meeting SET state = 'ended', endedAt = COALESCE(endedAt, startedAt) "
        "WHERE state = 'scheduled' AND {start} <= ?1 AND ({end} IS NULL OR {end} <= ?2) AND {cond}",
        fmt::arg("start", kStart), fmt::arg("end", kEnd),
        fmt::arg("cond", kAnnotatedMeetingCondition));
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return failed(stmt.error());
    if (auto bound = stmt->bind_all(stale_before, now); !bound) return failed(bound.error());
    auto changed = stmt->run();
    if (!changed) return failed(changed.error());
    outcome.promoted_count = static_cast<std::uint64_t>(*changed);
  }

  {
    const auto failed = [](const Error& e) {
      return fail("Failed to delete stale scheduled meetings: {}", e.message);
    };
    // Only the start limit depends on the source. With now = 200000, a calendar row must have
    // started by 27200, any other by 198200.
    const std::string sql =
        fmt::format("DELETE FROM meeting WHERE state = 'scheduled' "
                    "AND {start} <= (CASE WHEN source = 'calendar' THEN ?1 ELSE ?2 END) "
                    "AND ({end} IS NULL OR {end} <= ?3) AND NOT {cond} RETURNING id",
                    fmt::arg("start", kStart), fmt::arg("end", kEnd),
                    fmt::arg("cond", kAnnotatedMeetingCondition));
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return failed(stmt.error());
    if (auto bound = stmt->bind_all(calendar_stale_before, stale_before, now); !bound)
      return failed(bound.error());
    // RETURNING yields one id per step, so the statement is stepped until no row is left.
    for (;;) {
      auto more = stmt->step();
      if (!more) return failed(more.error());
      if (!*more) break;
      auto id = stmt->get<std::string>(0);
      if (!id) return failed(id.error());
      outcome.deleted_ids.push_back(std::move(*id));
    }
    // Ends the cached statement's run before the commit.
    stmt->reset();
  }

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit delete_stale_scheduled: {}", committed.error().message);
  return outcome;
}

} // namespace vorma::app::meetings
