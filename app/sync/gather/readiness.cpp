/*
 * Answers whether a meeting may be sent by reading its ended state first and then, for one
 * recorded here, running the settled condition in SQL. The first read also tells a missing meeting
 * from an unfinished one, which the second cannot do. The yes-or-no form is derived from the
 * three-way answer.
 */
#include "app/sync/gather/readiness.h"

#include "app/database/connection.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {
namespace {

std::expected<bool, std::string> settled(database::Connection& conn, std::string_view meeting_id,
                                         std::uint64_t now_ms) {
  auto failed = [](const Error& error) {
    return std::unexpected("sync: queue read readiness failed: " + error.message);
  };
  static const std::string sql =
      "SELECT EXISTS (SELECT 1 FROM meeting m WHERE m.id = :meeting AND " +
      std::string(kMeetingSettledSql) + ")";
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return failed(stmt.error());
  stmt->reset();
  if (auto bound = stmt->bind(":meeting", meeting_id); !bound) return failed(bound.error());
  // The condition takes seconds, not milliseconds: 1800000000500 is bound as 1800000000.5.
  if (auto bound = stmt->bind(":now", static_cast<double>(now_ms) / 1000.0); !bound)
    return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // EXISTS gives one row holding 0 or 1, so a missing meeting reads as false, just like an
  // unsettled one.
  return *row && stmt->column_int64(0) != 0;
}

} // namespace

std::expected<MeetingReadiness, std::string> meeting_ready_for_snapshot(database::Connection& conn,
                                                                        std::string_view meeting_id,
                                                                        bool own,
                                                                        std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto ended, meeting_is_ended(conn, meeting_id));
  // An empty optional means there is no such meeting; false inside it means the meeting has not
  // ended.
  if (!ended) return MeetingReadiness::Gone;
  if (!own) return *ended ? MeetingReadiness::Ready : MeetingReadiness::NotReady;
  // For an own meeting the value of ended is not consulted: the settled condition alone decides.
  VORMA_ASSIGN_OR_RETURN(auto ready, settled(conn, meeting_id, now_ms));
  return ready ? MeetingReadiness::Ready : MeetingReadiness::NotReady;
}

std::expected<bool, std::string> meeting_ready_to_send(database::Connection& conn,
                                                       std::string_view meeting_id, bool own,
                                                       std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto readiness, meeting_ready_for_snapshot(conn, meeting_id, own, now_ms));
  return readiness != MeetingReadiness::NotReady;
}

} // namespace vorma::app::sync
