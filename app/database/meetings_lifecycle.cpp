/*
 * Ends a meeting in a fixed order on one connection: the row update, the phone mark, then the
 * removal of the import mark. The first failure returns at once and undoes nothing, so the caller
 * must roll its transaction back.
 */
#include "app/database/meetings_lifecycle.h"

#include "app/database/connection.h"
#include "app/database/meeting_sync_keys.h"

namespace vorma::app::database {

Status finalize_meeting_times(Connection& conn, std::string_view meeting_id, double started_at,
                              double ended_at, double ended_here_at) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to finalize import {}: {}", meeting_id, e.message);
  };
  // The parameter numbers follow `bind_all`, id first, although the statement uses the id last.
  auto stmt = conn.prepare_cached(
      "UPDATE meeting SET startedAt = ?2, endedAt = ?3, state = 'ended' WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, started_at, ended_at); !bound)
    return failed(bound.error());
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  if (auto stamped = mark_phone_ended_here(conn, meeting_id, ended_here_at); !stamped)
    return stamped;
  return clear_import_recorded(conn, meeting_id);
}

} // namespace vorma::app::database
