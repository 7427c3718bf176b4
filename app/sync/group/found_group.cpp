/*
 * Founds a group with this desktop as its only member and replaces whatever group the database
 * held. The genesis is stored first, then registered with the server, and only then installed,
 * with the writer lock held for the first and last step but not during the request. The
 * 'pending_genesis' row ties the steps together: it is deleted in the transaction that writes the
 * new roster, so a failure before that commit leaves it for the next call. The caller's clock is
 * passed through to the publishing of the profile.
 */
#include "app/sync/group/found_group.h"

#include <optional>

#include <sodium.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/mark_library.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/base64.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::sync {

namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::string_view kPendingGenesisKey = "pending_genesis";

namespace vs = vorma::sync;

// Each call draws a new random group id, so it may run only when no pending genesis is stored.
// This desktop is both the signer and the subject, at epoch 0.
vs::RosterRecord mint_genesis(const SyncEngine& engine) {
  // sodium_init is idempotent; randombytes_buf cannot fail once it ran.
  [[maybe_unused]] static const int ready = sodium_init();
  vs::GroupId group{};
  randombytes_buf(group.data(), group.size());
  const vs::DeviceKeys& keys = engine.keys();
  const vs::DeviceRecord self{.x25519 = keys.x25519,
                              .role = vs::DeviceRole::Desktop,
                              .id = engine.device_id,
                              .ed25519 = keys.signing.public_key};
  return vs::make_roster_record(keys, group, 0, {}, vs::RosterAction::Genesis, self, std::nullopt);
}

// The genesis an earlier attempt stored, or a new one stored now, so every
// attempt registers the same group.
std::expected<vs::RosterRecord, std::string> pending_genesis(SyncEngine& engine) {
  // One writer lock spans the read and the insert, so no other writer can store a genesis in
  // between. It is released on return, before the server is asked.
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  database::Connection& conn = writer->connection();
  auto stored = database::query_value<std::string>(conn, "SELECT v FROM sync_state WHERE k = ?1",
                                                   kPendingGenesisKey);
  if (!stored) return sync_db_failure("read pending genesis", stored.error());
  // A stored value that cannot be read is an error and is not replaced: the server may already
  // know that group, and a new genesis would register a second one.
  if (*stored) {
    auto bytes = base64_decode(**stored);
    if (!bytes) return std::unexpected(std::string("sync: pending genesis unreadable: not base64"));
    auto record = vs::decode_roster_record(*bytes);
    if (!record)
      return std::unexpected("sync: pending genesis unreadable: " + record.error().text());
    return std::move(*record);
  }
  vs::RosterRecord genesis = mint_genesis(engine);
  // If the insert fails, the new genesis is discarded before the server has heard of its group id.
  if (auto kept = database::run_statement(conn, "INSERT INTO sync_state (k, v) VALUES (?1, ?2)",
                                          kPendingGenesisKey,
                                          base64_encode(vs::roster_record_bytes(genesis)));
      !kept)
    return sync_db_failure("store pending genesis", kept.error());
  return genesis;
}

// Runs one statement or script; a failure names `step`.
template <class... Args>
std::expected<void, std::string> run_step(database::Connection& conn, std::string_view step,
                                          std::string_view sql, const Args&... values) {
  if (auto done = database::run_statement(conn, sql, values...); !done)
    return sync_db_failure(step, done.error());
  return {};
}

// Everything of the group this computer belonged to before; the library,
// what its rows were sent as, the clock and the per-item markers stay.
constexpr std::string_view kForgetGroupScript =
    "DELETE FROM sync_outbox; DELETE FROM sync_inbox; DELETE FROM sync_seq; "
    "DELETE FROM sync_pending_row; DELETE FROM sync_owed; DELETE FROM sync_owed_dictation; "
    "DELETE FROM sync_state WHERE substr(k, 1, 5) = 'join:' OR substr(k, 1, 10) = 'companion:' "
    "OR substr(k, 1, 8) = 'invitee:' OR substr(k, 1, 13) = 'notice:added:'";

// Does all its work in one transaction, so a failing step leaves the old group in place. The
// deletes come first because later steps write to the same places: init_roster stores the new
// roster, and publish_profile stores this desktop's profile and queues a message.
std::expected<void, std::string> install_group(SyncEngine& engine, database::Connection& conn,
                                               vs::Hlc& clock, const ProfileInput& input,
                                               const vs::Roster& roster, std::uint64_t now) {
  auto tx = conn.begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  // The number given to substr must equal the prefix's length: 'profile:' has 8 characters.
  // Removing 'stopped' also ends a stop that a fork in the old group had caused.
  if (auto done = run_step(conn, "clear roster",
                           "DELETE FROM sync_state WHERE k IN ('group', 'roster', 'stopped') "
                           "OR substr(k, 1, 8) = ?1",
                           std::string_view("profile:"));
      !done)
    return done;
  // Has to run before publish_profile, or the new group's first message would be deleted from
  // sync_outbox along with the old ones.
  if (auto done = conn.execute(kForgetGroupScript); !done)
    return sync_db_failure("forget group", done.error());
  // The pattern covers longer keys as well, so 'problem:expired:at' goes together with
  // 'problem:expired'.
  if (auto done =
          run_step(conn, "clear problems",
                   "DELETE FROM sync_state WHERE k GLOB 'problem:*' OR k GLOB 'held_since:*'");
      !done)
    return done;
  if (auto done = clear_group_gone(conn); !done) return done;
  if (auto done = run_step(conn, "forget group", "DELETE FROM sync_state WHERE k IN (?1, ?2)",
                           std::string_view("joining"), std::string_view("presync_backup"));
      !done)
    return done;
  if (auto done = init_roster(conn, roster.group_id, roster.records); !done) return done;
  // Deleted together with the writing of the roster: after a crash the database holds either the
  // pending genesis or the installed group, so the group id is not lost.
  if (auto done = run_step(conn, "clear pending genesis", "DELETE FROM sync_state WHERE k = ?1",
                           kPendingGenesisKey);
      !done)
    return done;
  if (auto done = publish_profile(engine, conn, clock, input, now); !done) return done;
  if (auto done = mark_library(conn, now, engine.device_id); !done) return done;
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

} // namespace

// Calling it again after a failure is the way to resume: the stored genesis is reused, and the
// server's "group_exists" is taken as success. The Founding value affects only what the server is
// told; the installation is the same for both.
std::expected<void, std::string> forget_group(SyncEngine& engine, vs::Hlc& clock,
                                              const ProfileInput& input, Founding founding) {
  // Read once, so the profile and the library marks carry the same time even if the server answers
  // slowly.
  const std::uint64_t now = now_ms();
  VORMA_ASSIGN_OR_RETURN(auto genesis, pending_genesis(engine));

  // No database lock is held while the server answers.
  if (auto made =
          engine.mailbox->create_group(genesis.group_id, genesis, founding == Founding::TurningOn);
      !made && !made.error().is_server("group_exists"))
    return std::unexpected(sync_error_text(made.error()));

  // Turns the genesis into the one-record roster to install. Nothing of the old group is touched
  // until this check has passed.
  auto roster = vs::check_genesis(genesis);
  if (!roster) return std::unexpected("sync: bad genesis: " + roster.error().text());

  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  if (auto installed = install_group(engine, writer->connection(), clock, input, *roster, now);
      !installed)
    return installed;
  vorma::log::info(kTarget, "sync: group_founded group={}", vs::to_hex(roster->group_id));
  return {};
}

// Opens no transaction of its own, so it joins the one install_group has open. A missing row is no
// error, which a first founding relies on.
std::expected<void, std::string> clear_group_gone(database::Connection& conn) {
  return run_step(conn, "clear group gone", "DELETE FROM sync_state WHERE k = ?1",
                  std::string_view("group_gone"));
}

} // namespace vorma::app::sync
