/*
 * Takes this device out of its sync group, server first and local data second. `leave` cancels
 * pairing and runs the rest inside `change_then_refresh`; `leave_group` then settles older
 * retirements, reconciles the roster, and either retires the group or posts a removal record. Only
 * when that has succeeded, or is no longer needed, are the tables cleared in one transaction, the
 * folders emptied and the secret deleted. A failure on the server side therefore returns while the
 * group's data is still there for another try.
 */
#include "app/sync/lifecycle/leave.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/other_members.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/change_roster.h"
#include "app/sync/group/roster_flow.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/lifecycle/forget_sync_data.h"
#include "app/sync/lifecycle/retirement.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/roster/removal.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
constexpr const char* kTarget = "vorma_app::sync";

std::expected<void, std::string> retire_when_alone(SyncEngine& engine, const vs::GroupId& group) {
  if (auto retired = retire_group_on_server(engine, group); !retired) {
    // The exact cause goes to the log, while the caller gets the general text meant for the user.
    vorma::log::info(kTarget, "sync: leave_retire_failed err={}", retired.error());
    return std::unexpected(std::string(kServerUnreachable));
  }
  return {};
}

// Refusals that say the server no longer counts this device in the group.
bool already_out(const MailboxError& error) {
  // Any other error gives false, and the leave is then refused as unreachable.
  for (std::string_view code : {"revoked", "forbidden", "unauthenticated", "not_found"})
    if (error.is_server(code)) return true;
  return false;
}

std::expected<void, std::string> leave_with_others(SyncEngine& engine, const vs::Roster& stood,
                                                   std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto outcome,
                         change_roster(engine, now_ms, [&engine](const vs::Roster& roster) {
                           // Built on the roster handed to the callback, not on `stood`, so the
                           // record fits the chain being changed.
                           return vs::removal_record_for_self(engine.keys(), roster);
                         }));
  switch (outcome.kind) {
  case RosterOutcome::Kind::Ok: return {};
  // A forked chain can't carry the announcement, yet it counts as done so that the local data can
  // still be forgotten.
  case RosterOutcome::Kind::Forked: vorma::log::info(kTarget, "sync: leave_forked"); return {};
  case RosterOutcome::Kind::Deferred: break;
  }
  const std::string& why = outcome.why;
  // The stored roster is read again because the attempt may have updated it. If the others are
  // gone by now, there is nobody to tell and the group is retired instead.
  VORMA_ASSIGN_OR_RETURN(auto now, load_roster(*engine.db, engine.roster_memo));
  if (now && is_last_member(engine, *now)) {
    vorma::log::debug(kTarget, "sync: leave_now_alone err={}", why);
    return retire_when_alone(engine, stood.group_id);
  }
  // The index of the last known record: 4 for a chain of five. An empty chain gives 0, as the
  // unsigned subtraction would wrap.
  const std::uint64_t last_epoch = stood.records.empty() ? 0 : stood.records.size() - 1;
  auto fetched = engine.mailbox->fetch_roster(stood.group_id, engine.keys(), last_epoch);
  // Only a refusal settles the matter. A fetch that succeeds shows the server still accepts this
  // device, so the departure remains unannounced and the leave fails.
  if (!fetched && already_out(fetched.error())) {
    vorma::log::debug(kTarget, "sync: leave_already_out err={}", why);
    return {};
  }
  vorma::log::info(kTarget, "sync: leave_unannounced err={}", why);
  return std::unexpected(std::string(kServerUnreachable));
}

// Steps 3 to 8 of leaving, under the engine lock.
std::expected<void, std::string> leave_group(SyncEngine& engine) {
  auto held = engine.lock();
  // Must come first: `forget_sync_data` deletes the 'retire:' keys, and a group still waiting to
  // be retired would then be lost from sight.
  VORMA_ASSIGN_OR_RETURN(auto retired, retire_pending_groups(engine));
  if (!retired) return std::unexpected(std::string(kServerUnreachable));

  const std::uint64_t now = now_ms();
  bool forked = false;
  VORMA_ASSIGN_OR_RETURN(auto stored, load_roster(*engine.db, engine.roster_memo));
  if (stored) {
    VORMA_ASSIGN_OR_RETURN(auto reconciled, reconcile_with_server(engine, now));
    if (reconciled.kind == RosterOutcome::Kind::Forked) {
      vorma::log::info(kTarget, "sync: leave_forked");
      forked = true;
    }
  }
  // Loaded a second time because reconciling may have changed the stored roster. If this device is
  // no longer in it, there is nothing to announce.
  VORMA_ASSIGN_OR_RETURN(auto roster, load_roster(*engine.db, engine.roster_memo));
  if (roster && !forked && vs::find_member(roster->records, engine.device_id)) {
    const bool alone = is_last_member(engine, *roster);
    auto announced = alone ? retire_when_alone(engine, roster->group_id)
                           : leave_with_others(engine, *roster, now);
    if (!announced) return announced;
    vorma::log::debug(kTarget, "sync: left alone={}", alone);
  }

  {
    // The block ends the transaction and releases the writer before the folders are emptied. An
    // error inside it returns without a commit.
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    auto tx = writer->connection().begin();
    if (!tx) return sync_db_failure("begin transaction", tx.error());
    if (auto forgot = forget_sync_data(writer->connection(), vs::to_string(engine.device_id));
        !forgot)
      return forgot;
    if (auto committed = database::commit_transaction(*tx); !committed)
      return sync_db_failure("commit", committed.error());
  }
  empty_sync_dirs(engine);
  return {};
}

} // namespace

bool is_last_member(const SyncEngine& engine, const vs::Roster& roster) {
  // The membership test matters: a roster without this device could also have no other members.
  return vs::find_member(roster.records, engine.device_id) &&
         other_members(roster.records, engine.device_id).empty();
}

void empty_sync_dirs(SyncEngine& engine) {
  clear_incoming(engine);
  std::error_code listed;
  std::vector<std::filesystem::path> files;
  // Paths are collected first because deleting entries during the walk may upset the iterator.
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(engine.outgoing_dir, listed))
    files.push_back(entry.path());
  for (const auto& file : files) {
    std::error_code removed;
    std::filesystem::remove(file, removed);
    if (removed)
      vorma::log::warn(kTarget, "sync: outgoing_remove_failed err={}", removed.message());
  }
}

std::expected<void, std::string> leave(SyncCore& core) {
  core.pairing->cancel();
  std::expected<void, std::string> left;
  change_then_refresh(core, [&] {
    // The inner lambda gives the early returns somewhere to go, and its result is kept outside so
    // that it survives the refresh.
    left = [&]() -> std::expected<void, std::string> {
      VORMA_ASSIGN_OR_RETURN(auto opened, core.open_engine(false));
      if (opened)
        if (auto done = leave_group(*opened); !done) return done;
      // Reached after a completed leave or when there was no engine; a failed leave has already
      // returned and keeps the secret.
      if (core.engines) return core.engines->forget_secret();
      return {};
    }();
  });
  return left;
}

} // namespace vorma::app::sync
