/*
 * Posts a roster record to the server first and applies it to the library afterwards, so the
 * stored chain does not run ahead of the server's. A conflict brings in the server's chain and
 * starts the next round, which loads the roster afresh and builds a new record on it. Outcomes
 * that are not Ok are passed back as values; errors are kept for failures.
 */
#include "app/sync/group/change_roster.h"

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

// The record this desktop has just posted, applied in one transaction.
std::expected<RosterOutcome, std::string>
apply_posted(SyncEngine& engine, const vs::RosterRecord& record, std::uint64_t now_ms) {
  // The writer is taken only now, after the post, and is released on return, before the server is
  // asked again.
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("begin transaction", writer.error());
  auto tx = writer->connection().begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  auto applied = apply_roster_records(engine, tx->connection(), std::span(&record, 1), now_ms);
  if (!applied) return applied;
  // A Forked outcome is a value, not an error, so what the apply wrote for it is committed too.
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return applied;
}

} // namespace

std::expected<RosterOutcome, std::string> change_roster(SyncEngine& engine, std::uint64_t now_ms,
                                                        const RosterRecordBuilder& build) {
  for (int attempt = 0; attempt < kRosterChangeAttempts; ++attempt) {
    auto stored = load_roster(*engine.db, engine.roster_memo);
    VORMA_ASSIGN_OR_RETURN(auto held, vs::require_roster(stored));
    const vs::Roster& roster = *held;
    const std::optional<vs::RosterRecord> record = build(roster);
    // This also ends a later round: if the other desktop's record already made the change, the
    // builder finds nothing to do on the new chain and the call succeeds without a post.
    if (!record) return RosterOutcome::ok();

    auto posted = engine.mailbox->append_roster_record(roster.group_id, engine.keys(), *record);
    if (posted) {
      auto applied = apply_posted(engine, *record, now_ms);
      if (!applied) return applied;
      if (applied->kind == RosterOutcome::Kind::Forked) return applied;
      // Whatever else reached the server meanwhile; a server gone quiet now
      // does not undo the change that was posted.
      auto reconciled = reconcile_with_server(engine, now_ms);
      if (!reconciled) return reconciled;
      if (reconciled->kind == RosterOutcome::Kind::Forked) return reconciled;
      return RosterOutcome::ok(true);
    }
    // Only a roster conflict is worth another round; any other refusal or a failed connection is
    // deferred with its text.
    if (!posted.error().is_server("roster_conflict"))
      return RosterOutcome::deferred(sync_error_text(posted.error()));
    auto reconciled = reconcile_with_server(engine, now_ms);
    if (!reconciled) return reconciled;
    // Without the server's newer chain the next record would meet the same conflict, so a deferred
    // or forked reconciliation ends the loop.
    if (reconciled->kind != RosterOutcome::Kind::Ok) return reconciled;
  }
  return RosterOutcome::deferred(std::string(kDeviceListKeptChanging));
}

std::expected<void, std::string> roster_change_result(const RosterOutcome& outcome) {
  switch (outcome.kind) {
  case RosterOutcome::Kind::Ok: return {};
  case RosterOutcome::Kind::Forked: return std::unexpected(std::string(kRosterForkSentence));
  case RosterOutcome::Kind::Deferred: return std::unexpected(outcome.why);
  }
  return {};
}

} // namespace vorma::app::sync
