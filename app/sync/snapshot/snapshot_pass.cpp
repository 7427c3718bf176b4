#include "app/sync/snapshot/snapshot_pass.h"

#include <chrono>
#include <optional>
#include <vector>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/gather/readiness.h"
#include "app/sync/snapshot/owed.h"
#include "app/sync/snapshot/snapshot_meeting.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {
namespace {

// The meetings of a peer that can be sent now, newest first, at most
// `limit`; meetings that are gone are cleared on the way.
std::expected<std::vector<std::string>, std::string>
ready_owed_meetings(database::Connection& conn, const std::string& peer, const std::string& me,
                    std::uint64_t limit, std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto owed, read_owed_meetings(conn, peer));
  std::vector<std::string> candidates;
  std::vector<std::string> gone;
  for (const auto& id : owed) {
    if (candidates.size() >= limit) break;
    VORMA_ASSIGN_OR_RETURN(auto origin, meeting_origin(conn, id));
    const bool own = !origin || *origin == me;
    VORMA_ASSIGN_OR_RETURN(auto readiness, meeting_ready_for_snapshot(conn, id, own, now_ms));
    if (readiness == MeetingReadiness::Gone) {
      gone.push_back(id);
      continue;
    }
    if (readiness == MeetingReadiness::NotReady) continue;
    VORMA_ASSIGN_OR_RETURN(auto marked, is_meeting_marked(conn, id));
    if (!marked) candidates.push_back(id);
  }
  VORMA_TRY(clear_owed(conn, peer, gone));
  return candidates;
}

// Serves the first peer that can be served; false when none could.
std::expected<bool, std::string> serve_one_peer(SyncEngine& engine, database::Connection& conn,
                                                const vorma::sync::Roster& roster,
                                                const SyncLimits& limits, std::uint64_t now_ms) {
  const std::string me = vorma::sync::to_string(engine.device_id);
  VORMA_ASSIGN_OR_RETURN(auto peers, read_owed_peers(conn));
  for (const auto& peer : peers) {
    auto id = vorma::sync::parse_device_id(peer);
    if (!id || !vorma::sync::find_member(roster.records, *id)) {
      VORMA_TRY(forget_owed_peer(conn, peer));
      continue;
    }
    VORMA_ASSIGN_OR_RETURN(
        auto candidates, ready_owed_meetings(conn, peer, me, limits.snapshot_max_meetings, now_ms));
    const SnapshotTarget target{.peer = *id, .now_ms = now_ms};
    if (!candidates.empty()) {
      VORMA_ASSIGN_OR_RETURN(auto done,
                             snapshot_meeting(conn,
                                              {.max_rows = limits.snapshot_max_rows,
                                               .max_bytes = limits.snapshot_max_bytes,
                                               .max_meetings = limits.snapshot_max_meetings,
                                               .byte_budget = limits.outbox_max_queued_bytes},
                                              candidates, target));
      VORMA_TRY(clear_owed(conn, peer, done.sent));
      VORMA_TRY(clear_owed(conn, peer, done.dropped));
      return true;
    }
    VORMA_ASSIGN_OR_RETURN(auto dictations, snapshot_dictation(engine, conn, target));
    if (dictations) return true;
  }
  return false;
}

// One pass: true when it served a peer and another pass may follow.
std::expected<bool, std::string> run_pass(SyncEngine& engine, const SyncLimits& limits,
                                          std::uint64_t now_ms) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  database::Connection& conn = writer->connection();
  auto tx = conn.begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());

  auto queued = database::query_value<std::int64_t>(
      conn, "SELECT COALESCE(SUM(length(payload)), 0) FROM sync_outbox WHERE state = 'queued'");
  if (!queued) return sync_db_failure("read queued outbox bytes", queued.error());
  bool progress = false;
  if (static_cast<std::uint64_t>(queued->value_or(0)) <= limits.outbox_max_queued_bytes) {
    auto stored = read_stored_roster(conn, engine.roster_memo);
    VORMA_ASSIGN_OR_RETURN(auto roster, vorma::sync::require_roster(stored));
    VORMA_ASSIGN_OR_RETURN(auto served, serve_one_peer(engine, conn, *roster, limits, now_ms));
    progress = served;
  }
  // What was queued is soon posted and deleted: its pages wait in the log.
  std::optional<CheckpointAfterSend> wait;
  if (progress) wait.emplace(conn);
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return progress;
}

} // namespace

std::expected<void, std::string> snapshot_pass(SyncEngine& engine, std::uint64_t now_ms) {
  const SyncLimits limits = engine.limits;
  const auto deadline = std::chrono::steady_clock::now() + limits.tick_budget;
  for (std::uint32_t pass = 0; pass < limits.passes_per_tick; ++pass) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    VORMA_ASSIGN_OR_RETURN(auto progress, run_pass(engine, limits, now_ms));
    if (!progress) break;
  }
  return {};
}

} // namespace vorma::app::sync
