/*
 * Puts one ended meeting back in line for sending. mark_meeting_for_resend checks the meeting and
 * writes its marks in a single writer transaction; resend_meeting puts the sync gate before that
 * and the scheduler's wake-up after it. The checks come before the writes, and each refusal
 * returns before the commit.
 */
#include "app/sync/lifecycle/resend_meeting.h"

#include <cstdint>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/lifecycle/sync_gate.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/real/scheduler.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {
namespace {

// A phone recording whose import has not finished is still changing.
constexpr std::string_view kUnfinishedImportSql =
    "SELECT EXISTS (SELECT 1 FROM meeting WHERE id = ?1 AND source = 'imported' "
    "AND contentKind = 'import' AND (state <> 'ended' OR stopCause = 'recovered') "
    "AND EXISTS (SELECT 1 FROM sync_state WHERE k = 'phone_meeting:' || ?1 "
    "AND substr(v, 1, 5) <> 'done:'))";

} // namespace

std::expected<void, std::string>
mark_meeting_for_resend(SyncEngine& engine, std::string_view meeting_id, std::uint64_t now_ms) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  database::Connection& conn = writer->connection();
  auto tx = conn.begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());

  VORMA_ASSIGN_OR_RETURN(auto ended, meeting_is_ended(conn, meeting_id));
  // An empty value means there is no such meeting; a false one means it exists but has not ended.
  if (!ended) return std::unexpected("sync: no meeting " + std::string(meeting_id));
  if (!*ended) return std::unexpected(std::string("That meeting is still recording."));

  // For the id m1 the query looks for the key phone_meeting:m1. A missing key, or a value that
  // starts with "done:", lets the meeting through.
  auto importing = database::query_value<bool>(conn, kUnfinishedImportSql, meeting_id);
  if (!importing) return sync_db_failure("queue read import state", importing.error());
  if (importing->value_or(false))
    return std::unexpected("sync: unfinished import " + std::string(meeting_id));

  if (auto marked = mark_meeting(conn, meeting_id); !marked) return marked;
  // An existing row wins, so a meeting that already has an origin keeps it. The time is stored in
  // seconds: 1500 ms becomes 1.5.
  auto recorded = database::run_statement(
      conn,
      "INSERT INTO sync_sent (meetingId, origin, at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(meetingId) DO NOTHING",
      meeting_id, vorma::sync::to_string(engine.device_id), static_cast<double>(now_ms) / 1000.0);
  if (!recorded) return sync_db_failure("queue record", recorded.error());
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

std::expected<void, std::string> resend_meeting(SyncCore& core, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto engine, require_sync_on(core));
  if (auto marked = mark_meeting_for_resend(*engine, meeting_id, now_ms()); !marked) return marked;
  // Comes after the commit, so the woken scheduler can already see the marks.
  kick(core);
  return {};
}

} // namespace vorma::app::sync
