/*
 * Grows the stored roster chain by verified records and brings the rest of the sync state in line
 * with the new membership. Records from the server and records handed in by a caller go through
 * the same apply step, which checks them on a copy, swaps the stored text and then writes notices,
 * forgets removed devices and greets new desktops. The apply step and the message queue work
 * inside the caller's transaction, while the server path opens and commits its own. Two thin hooks
 * translate the outcome for the applier and the exchange.
 */
#include "app/sync/group/roster_flow.h"

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/greet_peer.h"
#include "app/sync/group/own_profile.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/status/notices.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/roster_message.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

constexpr std::string_view kTarget = "vorma_app::sync::group";
// Followed by the device's id text, this forms a `sync_state` key.
constexpr std::string_view kInviteePrefix = "invitee:";

// A removed device is owed nothing and is nobody's invitee; its notice goes.
// Its profile stays: meetings it made still name it.
std::expected<void, std::string> forget_peer(database::Connection& conn, const vs::DeviceId& peer) {
  const std::string id = vs::to_string(peer);
  for (std::string_view sql : {"DELETE FROM sync_owed WHERE peer = ?1",
                               "DELETE FROM sync_owed_dictation WHERE peer = ?1"}) {
    // Only a failed statement is an error. A device with no rows here matches nothing, and that
    // counts as success.
    if (auto done = database::run_statement(conn, sql, id); !done)
      return sync_db_failure("forget peer", done.error());
  }
  constexpr std::string_view kDeleteKey = "DELETE FROM sync_state WHERE k = ?1";
  if (auto done = database::run_statement(conn, kDeleteKey, std::string(kInviteePrefix) + id);
      !done)
    return sync_db_failure("forget peer", done.error());
  if (auto done = database::run_statement(conn, kDeleteKey, std::string(kNoticePrefix) + id); !done)
    return sync_db_failure("forget notice", done.error());
  return {};
}

// Notices and forgetting for the records above `tip`, in chain order.
std::expected<void, std::string> follow_membership(SyncEngine& engine, database::Connection& conn,
                                                   std::span<const vs::RosterRecord> chain,
                                                   std::uint64_t tip, std::uint64_t now_ms) {
  // A record's index equals its epoch, as the genesis is epoch 0 and epochs follow without gaps.
  // With a tip of 2 the new records therefore start at index 3.
  for (const vs::RosterRecord& record : chain.subspan(tip + 1)) {
    if (record.action == vs::RosterAction::Add) {
      // Two cases need no notice: this device signed the add itself, or the add is of this device.
      if (record.signer == engine.device_id || record.subject.id == engine.device_id) continue;
      if (auto noted = record_notice(conn, record.subject.id, record.signer, now_ms); !noted)
        return noted;
    } else if (record.action == vs::RosterAction::Remove) {
      // Chain order matters here: a device added and removed in one batch first gets its notice
      // and then loses it again.
      if (auto forgotten = forget_peer(conn, record.subject.id); !forgotten) return forgotten;
    }
  }
  return {};
}

// The desktops another member added above `tip` that are still members; a
// desktop this one added is greeted by its join task, phones never.
std::vector<vs::DeviceId> new_desktops(const SyncEngine& engine,
                                       std::span<const vs::RosterRecord> chain, std::uint64_t tip) {
  std::vector<vs::DeviceId> out;
  for (const vs::RosterRecord& record : chain.subspan(tip + 1)) {
    if (record.action != vs::RosterAction::Add) continue;
    if (record.subject.role != vs::DeviceRole::Desktop) continue;
    if (record.signer == engine.device_id || record.subject.id == engine.device_id) continue;
    // Looks at the whole grown chain, so a desktop whose add is followed by its removal in the
    // same batch is left out.
    if (!vs::find_member(chain, record.subject.id)) continue;
    // A desktop added, removed and added again appears in two add records but must be greeted
    // once.
    if (std::ranges::find(out, record.subject.id) == out.end()) out.push_back(record.subject.id);
  }
  return out;
}

} // namespace

// Verification runs on a copy in memory, so a refusal or a fork in the middle of a batch leaves
// the stored chain as it was, and even the valid records before it are not kept.
std::expected<RosterOutcome, std::string>
apply_roster_records(SyncEngine& engine, database::Connection& conn,
                     std::span<const vs::RosterRecord> records, std::uint64_t now_ms) {
  auto stored = read_stored_roster(conn);
  VORMA_ASSIGN_OR_RETURN(auto held, vs::require_roster(stored));
  vs::Roster working = *held;
  const std::uint64_t tip = working.records.back().epoch;
  // Taken before the loop appends to the copy. It has to match the stored text exactly, since the
  // update below uses it as its condition.
  const std::string expected_old = roster_text(working.records);

  bool grew = false;
  for (const vs::RosterRecord& record : records) {
    auto appended = vs::verify_roster_append(working, record);
    if (appended) {
      // The verifier returns true for a record the chain already holds and false for one it has
      // just appended. One appended record is enough for the chain to count as grown.
      grew = grew || !*appended;
      continue;
    }
    if (appended.error().kind == vs::SyncErrorKind::RosterFork) {
      // A fork is returned as a value and not as an error, so that the caller commits and this
      // mark survives.
      VORMA_TRY(write_sync_state(conn, "stopped", "fork"));
      log::warn(kTarget, "sync: roster_fork epoch={}", record.epoch);
      return RosterOutcome::forked();
    }
    return std::unexpected(
        fmt::format("sync: roster record {} refused: {}", record.epoch, appended.error().text()));
  }
  // Repeated records end here, before any write, so applying a batch twice causes no second notice
  // or greeting.
  if (!grew) return RosterOutcome::ok();

  // A compare and swap: the row changes only if it still holds the text this call started from.
  // Zero changed rows means the chain was replaced meanwhile, and overwriting it could lose
  // records.
  auto swapped =
      database::run_statement(conn, "UPDATE sync_state SET v = ?1 WHERE k = 'roster' AND v = ?2",
                              roster_text(working.records), expected_old);
  if (!swapped) return sync_db_failure("write roster", swapped.error());
  if (*swapped == 0) return std::unexpected(std::string("sync: roster changed underneath apply"));

  // Runs before the check of this device's own membership, so notices and forgetting also happen
  // in a batch that removes this device.
  VORMA_TRY(follow_membership(engine, conn, working.records, tip, now_ms));
  // A device that is no longer a member greets nobody. The grown chain, with its removal in it, is
  // still stored.
  if (!vs::find_member(working.records, engine.device_id)) return RosterOutcome::ok(true);
  for (const vs::DeviceId& desktop : new_desktops(engine, working.records, tip)) {
    VORMA_TRY(greet_peer(engine, conn, working.records, desktop, false, now_ms));
  }
  return RosterOutcome::ok(true);
}

// Only a fork maps to Stopped. Records that applied, repeated or not, give Done.
std::expected<RosterFlowReport, std::string> roster_flow(SyncEngine& engine,
                                                         database::Connection& conn,
                                                         std::span<const vs::RosterRecord> records,
                                                         std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto applied, apply_roster_records(engine, conn, records, now_ms));
  return applied.kind == RosterOutcome::Kind::Forked ? RosterFlowReport::Stopped
                                                     : RosterFlowReport::Done;
}

std::expected<RosterOutcome, std::string> reconcile_with_server(SyncEngine& engine,
                                                                std::uint64_t now_ms) {
  // The chain is read and the server asked before the writer is taken, so a slow network does not
  // block other writes. The apply step reads the chain again inside its transaction.
  auto stored = load_roster(*engine.db, engine.roster_memo);
  VORMA_ASSIGN_OR_RETURN(auto held, vs::require_roster(stored));
  const vs::Roster& roster = *held;
  const std::uint64_t last = roster.records.back().epoch;
  auto fetched =
      engine.mailbox->fetch_roster(roster.group_id, engine.keys(), last == 0 ? 0 : last - 1);
  if (!fetched) return RosterOutcome::deferred(sync_error_text(fetched.error()));

  RosterOutcome outcome = RosterOutcome::ok();
  if (!fetched->empty()) {
    auto writer = engine.db->lock_writer();
    if (!writer) return sync_db_failure("begin transaction", writer.error());
    auto tx = writer->connection().begin();
    if (!tx) return sync_db_failure("begin transaction", tx.error());
    // An error returns with the transaction uncommitted, so nothing of the batch stays.
    VORMA_ASSIGN_OR_RETURN(auto applied,
                           apply_roster_records(engine, tx->connection(), *fetched, now_ms));
    // Commits on a fork too, as the 'stopped' mark would otherwise be rolled back. The fork is
    // reported only after the commit.
    if (auto committed = database::commit_transaction(*tx); !committed)
      return sync_db_failure("commit", committed.error());
    if (applied.kind == RosterOutcome::Kind::Forked) return applied;
    outcome = applied;
  }
  // Reached only when the server answered and nothing forked, so a deferred or stopped check does
  // not count as done. The mutex guards the time field, and the writer has been released by now.
  std::lock_guard lock(engine.marks_check_mutex);
  engine.marks_checked_at = now_ms;
  return outcome;
}

std::expected<RosterReconcile, std::string> reconcile_roster_hook(SyncEngine& engine,
                                                                  std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto outcome, reconcile_with_server(engine, now_ms));
  switch (outcome.kind) {
  case RosterOutcome::Kind::Forked: return RosterReconcile{RosterReconcile::Kind::Stopped};
  case RosterOutcome::Kind::Deferred:
    return RosterReconcile{RosterReconcile::Kind::Problem, std::move(outcome.why)};
  case RosterOutcome::Kind::Ok: break;
  }
  if (!outcome.grew) return RosterReconcile{RosterReconcile::Kind::Current};
  // The exchange must not go on sending for a device the roster took out.
  auto stored = load_roster(*engine.db, engine.roster_memo);
  // The outcome says that the chain grew but not who is in it, so membership is looked up in the
  // chain just committed.
  VORMA_ASSIGN_OR_RETURN(auto held, vs::require_roster(stored));
  if (!vs::find_member(held->records, engine.device_id))
    return RosterReconcile{RosterReconcile::Kind::Stopped};
  return RosterReconcile{RosterReconcile::Kind::Updated};
}

std::string roster_message_payload(std::span<const vs::RosterRecord> chain) {
  // An empty chain is passed through as it is, because `subspan(1)` on an empty span is undefined.
  return vs::write_roster_message(chain.empty() ? chain : chain.subspan(1));
}

std::expected<void, std::string> queue_roster_message(database::Connection& conn,
                                                      const std::vector<vs::DeviceId>& recipients,
                                                      std::uint64_t now_ms) {
  // Reads on the caller's connection, so records applied earlier in the same transaction are part
  // of the message.
  auto stored = read_stored_roster(conn);
  VORMA_ASSIGN_OR_RETURN(auto held, vs::require_roster(stored));
  return queue_plain_message(conn, SyncMessageKind::Roster, roster_message_payload(held->records),
                             recipients, now_ms);
}

} // namespace vorma::app::sync
