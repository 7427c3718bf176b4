#include "app/sync/gather/readiness.h"

#include "app/database/connection.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {
namespace {

constexpr std::string_view kSettledSql = R"sql(
SELECT EXISTS (SELECT 1 FROM meeting m WHERE m.id = :meeting AND m.state = 'ended'
  AND NOT (m.source = 'imported' AND m.contentKind = 'import'
           AND (m.state <> 'ended' OR m.stopCause IS 'recovered')
           AND EXISTS (SELECT 1 FROM sync_state p WHERE p.k = 'phone_meeting:' || m.id
                       AND substr(p.v, 1, 5) <> 'done:'))
  AND ((max(COALESCE(m.endedAt, m.startedAt),
            COALESCE((SELECT CAST(v AS REAL) FROM sync_state WHERE k = 'phone_ended_here:' || m.id), 0))
          <= :now - 7200
        AND NOT EXISTS (SELECT 1 FROM meeting_post_waiting w
                        WHERE w.meetingId = m.id AND w.queuedAt > :now - 86400))
       OR EXISTS (SELECT 1 FROM sync_ready r WHERE r.meetingId = m.id)))
)sql";

std::expected<bool, std::string> settled(database::Connection& conn, std::string_view meeting_id,
                                         std::uint64_t now_ms) {
  auto failed = [](const Error& error) {
    return std::unexpected("sync: queue read readiness failed: " + error.message);
  };
  auto stmt = conn.prepare_cached(kSettledSql);
  if (!stmt) return failed(stmt.error());
  stmt->reset();
  if (auto bound = stmt->bind(":meeting", meeting_id); !bound) return failed(bound.error());
  if (auto bound = stmt->bind(":now", static_cast<double>(now_ms) / 1000.0); !bound)
    return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  return *row && stmt->column_int64(0) != 0;
}

} // namespace

std::expected<MeetingReadiness, std::string> meeting_readiness(database::Connection& conn,
                                                               std::string_view meeting_id,
                                                               bool own, std::uint64_t now_ms) {
  auto ended = meeting_is_ended(conn, meeting_id);
  if (!ended) return std::unexpected(ended.error());
  if (!*ended) return MeetingReadiness::Gone;
  if (!own) return **ended ? MeetingReadiness::Ready : MeetingReadiness::NotReady;
  auto ready = settled(conn, meeting_id, now_ms);
  if (!ready) return std::unexpected(ready.error());
  return *ready ? MeetingReadiness::Ready : MeetingReadiness::NotReady;
}

std::expected<bool, std::string> meeting_ready_to_send(database::Connection& conn,
                                                       std::string_view meeting_id, bool own,
                                                       std::uint64_t now_ms) {
  auto readiness = meeting_readiness(conn, meeting_id, own, now_ms);
  if (!readiness) return std::unexpected(readiness.error());
  return *readiness != MeetingReadiness::NotReady;
}

} // namespace vorma::app::sync
