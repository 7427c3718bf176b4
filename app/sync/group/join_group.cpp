/*
 * Runs both halves of adding a desktop to a group. On the inviting side join_group checks the
 * joiner, stores a task and calls finish_join_task, which a later tick can call too; that one
 * grows the chain through change_roster and then leaves the local bookkeeping to
 * finish_stored_join. On the joining side install_joined_chain checks the received chain, stores
 * it with both profiles and lets finish_joining try to end the joining state. The engine lock is
 * held throughout; the database writer is taken inside it, block by block, and not kept across
 * change_roster or finish_joining.
 */
#include "app/sync/group/join_group.h"

#include <algorithm>
#include <vector>

#include "app/database/pool.h"
#include "app/sync/engine/other_members.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/change_roster.h"
#include "app/sync/group/companions.h"
#include "app/sync/group/found_group.h"
#include "app/sync/group/greet_peer.h"
#include "app/sync/group/joining.h"
#include "app/sync/group/mark_library.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

constexpr std::string_view kTarget = "vorma_app::sync::group";
constexpr std::string_view kNotIncluded = "sync: the chain doesn't include this desktop";

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The signer of the newest add record naming this desktop, when this
// desktop is a current desktop member of the chain.
std::optional<vs::DeviceId> inviter_of(const vs::Roster& roster, const vs::DeviceId& self) {
  std::optional<vs::DeviceId> inviter;
  // Walks backwards so that a desktop added, removed and added again gets its latest inviter. With
  // 4 records i takes the values 3, 2 and 1: record 0 is skipped, and a chain of 0 or 1 records
  // ends the loop at once.
  for (std::size_t i = roster.records.size(); i-- > 1;) {
    const vs::RosterRecord& record = roster.records[i];
    if (record.action == vs::RosterAction::Add && record.subject.id == self) {
      inviter = record.signer;
      break;
    }
  }
  if (!inviter) return std::nullopt;
  // An add record stays in the chain after a removal, so finding one does not prove membership
  // now; that is looked up separately.
  const auto member = vs::find_member(roster.records, self);
  if (!member || member->role != vs::DeviceRole::Desktop) return std::nullopt;
  return inviter;
}

// Whether `device` was added to the chain once and is no member now.
bool removed_since_added(const vs::Roster& roster, const vs::DeviceId& device) {
  // A device that was removed and then added back is a member again, so it does not count as
  // removed whatever the older records say.
  if (vs::find_member(roster.records, device)) return false;
  return std::ranges::any_of(std::span(roster.records).subspan(1), [&](const vs::RosterRecord& r) {
    return r.action == vs::RosterAction::Add && r.subject.id == device;
  });
}

// The joiner's bookkeeping once its add record is stored: all of it in one
// transaction, the task deleted last.
std::expected<void, std::string> finish_stored_join(SyncEngine& engine, const JoinTask& task,
                                                    const vs::DeviceId& joiner,
                                                    std::uint64_t now_ms) {
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("begin transaction", writer.error());
  auto tx = writer->connection().begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  database::Connection& conn = tx->connection();
  // Reads the roster again inside the transaction, so the membership test and the writes below
  // work from the same stored chain.
  auto stored = read_stored_roster(conn);
  auto held = vs::require_roster(stored);
  if (!held) return fail(std::move(held.error()));
  const vs::Roster& roster = **held;

  // A joiner removed meanwhile only loses its task.
  if (vs::find_member(roster.records, joiner)) {
    if (auto kept = store_profile(conn, joiner, task.profile); !kept)
      return fail(std::move(kept.error()));
    std::vector<vs::DeviceId> recipients = other_members(roster.records, engine.device_id);
    // The joiner is left out because greet_peer below deals with it. When A invites D and B is the
    // other desktop, the roster message goes to B alone.
    std::erase(recipients, joiner);
    if (auto queued = queue_roster_message(conn, recipients, now_ms); !queued) return queued;
    // DO NOTHING lets a repeated run pass: a mark left by an earlier run stays as it is.
    if (auto marked = database::run_statement(
            conn, "INSERT INTO sync_state (k, v) VALUES (?1, '1') ON CONFLICT(k) DO NOTHING",
            "invitee:" + vs::to_string(joiner));
        !marked)
      return sync_db_failure("store invitee", marked.error());
    if (auto greeted = greet_peer(engine, conn, roster.records, joiner, true, now_ms); !greeted)
      return greeted;
  }
  // Shares the transaction with the bookkeeping: a return before the commit keeps the task, so a
  // later run does all the steps again.
  if (auto done =
          database::run_statement(conn, "DELETE FROM sync_state WHERE k = ?1", join_key(joiner));
      !done)
    return sync_db_failure("finish join task", done.error());
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

} // namespace

std::expected<void, std::string> join_group(SyncEngine& engine, const vs::DeviceRecord& joiner,
                                            const vs::Signature64& join_sig,
                                            const ProfileInput& profile) {
  if (auto checked = vs::check_device_id(joiner); !checked)
    return fail("sync: joining device invalid: " + checked.error().text());
  if (joiner.role != vs::DeviceRole::Desktop) return fail("sync: only a desktop can join this way");
  // The checks above look only at the arguments. From here on the lock is kept to the end, because
  // finish_join_task expects its caller to hold it.
  auto engine_lock = engine.lock();

  auto stored = load_roster(*engine.db, engine.roster_memo);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return fail("sync: no group");
  const auto& records = (*stored)->records;
  // Counts current members, not records, so a removal frees a place. A full group turns away a
  // newcomer but lets a member through, since repeating its join adds nobody and only redoes the
  // bookkeeping.
  if (!vs::find_member(records, joiner.id) &&
      vs::members_at(records, records.size()).size() >= kMaxGroupMembers)
    return fail(std::string(kDeviceLimitSentence));

  const JoinTask task = make_join_task(joiner, join_sig, profile);
  {
    // The enclosing block gives the writer back before finish_join_task, which locks it again.
    auto writer = engine.db->lock_writer();
    if (!writer) return sync_db_failure("store join task", writer.error());
    if (auto kept = store_join_task(writer->connection(), join_key(joiner.id), task); !kept)
      return kept;
  }
  // Pairing allows a joiner that was removed earlier to be added back; with the default, Resumed,
  // its task would be dropped.
  auto finished = finish_join_task(engine, task, now_ms(), JoinAttempt::Pairing);
  if (!finished) return fail(std::move(finished.error()));
  return roster_change_result(*finished);
}

std::expected<RosterOutcome, std::string> finish_join_task(SyncEngine& engine, const JoinTask& task,
                                                           std::uint64_t now_ms,
                                                           JoinAttempt attempt) {
  auto decoded = decode_join_task(task);
  if (!decoded) return fail(std::move(decoded.error()));
  // The callback decides from the roster change_roster hands it, which can hold records this
  // desktop had not stored yet, such as another desktop's removal of the joiner.
  auto outcome = change_roster(engine, now_ms, [&](const vs::Roster& roster) {
    // Someone removed the joiner after its add: a left-over task must not
    // bring it back; only a new pairing does.
    if (attempt == JoinAttempt::Resumed && removed_since_added(roster, decoded->device.id)) {
      log::warn(kTarget, "sync: join_task_dropped device={} why=removed",
                vs::to_string(decoded->device.id));
      // Without a record the chain does not grow. finish_stored_join then finds the joiner missing
      // and only deletes the task.
      return std::optional<vs::RosterRecord>();
    }
    return add_record_for_member(engine.keys(), roster.records, roster.group_id, decoded->device,
                                 decoded->join_sig);
  });
  if (!outcome) return outcome;
  // Forked and Deferred both return before the bookkeeping, and that is what keeps the task
  // stored. Forked stays a value so that callers can tell it from a failure.
  if (outcome->kind == RosterOutcome::Kind::Forked) return outcome;
  if (outcome->kind == RosterOutcome::Kind::Deferred) return fail(std::move(outcome->why));
  if (auto finished = finish_stored_join(engine, task, decoded->device.id, now_ms); !finished)
    return fail(std::move(finished.error()));
  return RosterOutcome::ok(outcome->grew);
}

std::expected<void, std::string> install_joined_chain(SyncEngine& engine, vs::ByteView chain,
                                                      const vs::GroupId& expected_group,
                                                      const ProfileInput& inviter,
                                                      const ProfileInput& self) {
  auto engine_lock = engine.lock();
  const std::uint64_t now = now_ms();
  auto roster = vs::decode_chain(chain);
  if (!roster) return fail("sync: invalid chain: " + roster.error().text());
  // A well-formed chain can still describe a different group, so its id is compared before
  // anything is stored.
  if (roster->group_id != expected_group) return fail("sync: chain belongs to another group");
  const auto inviter_id = inviter_of(*roster, engine.device_id);
  if (!inviter_id) return fail(std::string(kNotIncluded));

  {
    auto writer = engine.db->lock_writer();
    if (!writer) return sync_db_failure("begin transaction", writer.error());
    auto tx = writer->connection().begin();
    if (!tx) return sync_db_failure("begin transaction", tx.error());
    database::Connection& conn = tx->connection();
    auto stored = read_stored_roster(conn);
    if (!stored) return fail(std::move(stored.error()));
    // Tested in the same transaction that installs the chain, so a group this desktop already has
    // is not overwritten.
    if (*stored) return fail("sync: already in a group");
    if (auto installed = init_roster(conn, roster->group_id, roster->records); !installed)
      return installed;
    if (auto cleared = clear_group_gone(conn); !cleared) return cleared;
    // A stamp with wall time 0 and counter 0 sorts before any stamp that carries a real time. It
    // marks the inviter's profile, known here only from the pairing, as the oldest possible one.
    const vs::Hlc oldest{.node = *inviter_id, .wall_ms = 0, .counter = 0};
    if (auto kept = store_profile(conn, *inviter_id, make_profile(inviter, vs::format_hlc(oldest)));
        !kept)
      return fail(std::move(kept.error()));
    if (auto published = publish_profile(engine, conn, engine.clock, self, now); !published)
      return published;
    if (auto marked = mark_library(conn, now, engine.device_id); !marked) return marked;
    // Committed together with the chain, so the chain is not stored without its mark. Unlike the
    // invitee mark this is a plain insert: a 'joining' row already present fails it, and the whole
    // install with it.
    if (auto joining = database::run_statement(
            conn, "INSERT INTO sync_state (k, v) VALUES (?1, '1')", std::string_view("joining"));
        !joining)
      return sync_db_failure("mark joining", joining.error());
    if (auto committed = database::commit_transaction(*tx); !committed)
      return sync_db_failure("commit", committed.error());
  }
  // The tick tries again when the server has not caught up yet.
  std::vector<std::string> failures;
  // Runs after the commit and outside the writer's block. The chain is stored by now, so failures
  // are only logged and the install still succeeds.
  finish_joining(engine, failures);
  for (const std::string& failure : failures)
    log::debug(kTarget, "sync: finish_joining_later err={}", failure);
  return {};
}

} // namespace vorma::app::sync
