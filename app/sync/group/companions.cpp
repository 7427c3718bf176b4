/*
 * Adds a phone to the group and sees the work through when a call is cut short. A join task is
 * stored before the server is asked; once the phone's record is on the stored roster, finishing
 * the task stores its profile, queues the messages for the other members and deletes the task.
 * Adding and settling take the engine lock themselves, while the functions that run, finish or
 * check tasks take none and work under their caller's. The writer is held only for short blocks,
 * never across a call to the server.
 */
#include "app/sync/group/companions.h"

#include "app/database/pool.h"
#include "app/sync/engine/other_members.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/change_roster.h"
#include "app/sync/group/own_profile.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/signature.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

constexpr std::string_view kTarget = "vorma_app::sync::group";
constexpr std::string_view kNoGroup = "sync: no group";

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

} // namespace

// Membership is checked first, so a phone that was added and later removed gives none. The search
// runs from the newest record back: with P added at 1, removed at 2 and added again at 3, record 3
// is the answer. Record 0 is not searched, so a member found only there gives none. The size check
// also keeps `size() - 1` from wrapping on an empty chain.
std::optional<CompanionAdded> find_add_record(const vs::Roster& roster,
                                              const vs::DeviceId& device) {
  if (roster.records.size() < 2 || !vs::find_member(roster.records, device)) return std::nullopt;
  for (std::size_t i = roster.records.size() - 1; i >= 1; --i) {
    const vs::RosterRecord& record = roster.records[i];
    if (record.action == vs::RosterAction::Add && record.subject.id == device)
      return CompanionAdded{record.epoch, vs::record_hash(record)};
  }
  return std::nullopt;
}

std::expected<CompanionAdded, std::string> add_companion(SyncEngine& engine,
                                                         const vs::DeviceRecord& phone,
                                                         const vs::Signature64& join_sig,
                                                         const std::string& name) {
  // These checks need nothing from the engine, so a bad record is turned away before the lock is
  // taken.
  if (auto checked = vs::check_device_id(phone); !checked)
    return fail("sync: joining phone invalid: " + checked.error().text());
  if (phone.role != vs::DeviceRole::Phone) return fail("sync: only a phone can be added this way");
  auto engine_lock = engine.lock();

  auto stored = load_roster(*engine.db, engine.roster_memo);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return fail(std::string(kNoGroup));
  const vs::Roster& roster = **stored;
  // The signed message includes this group's id, so a signature made to join another group does
  // not pass.
  if (auto signed_join = vs::verify_labelled(phone.ed25519, vs::HashLabel::Join,
                                             vs::join_message(roster.group_id, phone), join_sig);
      !signed_join)
    return fail("sync: joining phone's signature invalid: " + signed_join.error().text());
  // A repeated call for a phone already in the group gets the same answer again, with no new task
  // and no post. It comes before the size check, so a full group still answers for its own
  // members.
  if (auto known = find_add_record(roster, phone.id)) return *known;
  if (vs::members_at(roster.records, roster.records.size()).size() >= kMaxGroupMembers)
    return fail(std::string(kDeviceLimitSentence));

  // Stored before anything is posted: if the record reaches the server and this call then fails,
  // the task is still there for `settle_companion` to finish. The block gives the writer back,
  // since the run below takes it again.
  const JoinTask task = make_join_task(phone, join_sig, {.name = name, .kind = "phone"});
  {
    auto writer = engine.db->lock_writer();
    if (!writer) return sync_db_failure("store join task", writer.error());
    if (auto kept = store_join_task(writer->connection(), companion_key(phone.id), task); !kept)
      return fail(std::move(kept.error()));
  }
  auto outcome = run_companion_task(engine, task, now_ms());
  if (!outcome) return fail(std::move(outcome.error()));
  // A forked or deferred outcome becomes an error here, and the task stays stored because it was
  // not finished.
  if (auto result = roster_change_result(*outcome); !result) return fail(std::move(result.error()));

  // The roster loaded earlier predates the post, so the add record has to be looked up in a fresh
  // one.
  auto after = load_roster(*engine.db, engine.roster_memo);
  if (!after) return fail(std::move(after.error()));
  if (!*after) return fail(std::string(kNoGroup));
  if (auto added = find_add_record(**after, phone.id)) return *added;
  return fail("sync: the phone was removed");
}

// The builder may run several times, each time on a newer chain, so it signs for the roster it is
// given and not for one read beforehand. The task is finished only on Ok; otherwise it is left for
// a later check.
std::expected<RosterOutcome, std::string>
run_companion_task(SyncEngine& engine, const JoinTask& task, std::uint64_t now_ms) {
  auto decoded = decode_join_task(task);
  if (!decoded) return fail(std::move(decoded.error()));
  auto outcome = change_roster(engine, now_ms, [&](const vs::Roster& roster) {
    return add_record_for_member(engine.keys(), roster.records, roster.group_id, decoded->device,
                                 decoded->join_sig);
  });
  if (!outcome || outcome->kind != RosterOutcome::Kind::Ok) return outcome;
  if (auto finished = finish_companion_task(engine, task, now_ms); !finished)
    return fail(std::move(finished.error()));
  return outcome;
}

// The profile, the queued messages and the task's deletion share one transaction, so a failure
// part way commits none of them and the task can be tried again. A phone missing from the stored
// roster has its task deleted with nothing sent, so call this only once the roster is up to date
// with the server.
std::expected<void, std::string> finish_companion_task(SyncEngine& engine, const JoinTask& task,
                                                       std::uint64_t now_ms) {
  auto decoded = decode_join_task(task);
  if (!decoded) return fail(std::move(decoded.error()));
  const vs::DeviceId& phone = decoded->device.id;

  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("begin transaction", writer.error());
  auto tx = writer->connection().begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  database::Connection& conn = tx->connection();
  auto stored = read_stored_roster(conn);
  auto held = vs::require_roster(stored);
  if (!held) return fail(std::move(held.error()));

  if (vs::find_member((*held)->records, phone)) {
    if (auto kept = store_profile(conn, phone, task.profile); !kept)
      return fail(std::move(kept.error()));
    const std::vector<vs::DeviceId> recipients = other_members((*held)->records, engine.device_id);
    if (auto queued = queue_roster_message(conn, recipients, now_ms); !queued) return queued;
    auto payload = profile_message(phone, task.profile);
    if (!payload) return fail(std::move(payload.error()));
    if (auto queued =
            queue_plain_message(conn, SyncMessageKind::Profile, *payload, recipients, now_ms);
        !queued)
      return queued;
    log::info(kTarget, "sync: companion_added device={}", vs::to_string(phone));
  }
  // Outside the branch on purpose: the task is done with whether the phone is a member or not.
  if (auto done = database::run_statement(conn, "DELETE FROM sync_state WHERE k = ?1",
                                          companion_key(phone));
      !done)
    return sync_db_failure("finish companion task", done.error());
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

// True means that every task is settled, false that the server's roster could not be relied on and
// the tasks were left alone. With no tasks the server is not asked. Each task has its own
// transaction, so if the third fails the first two stay finished.
std::expected<bool, std::string> check_companions(SyncEngine& engine, std::uint64_t now_ms,
                                                  std::span<const JoinTask> tasks) {
  if (tasks.empty()) return true;
  auto outcome = reconcile_with_server(engine, now_ms);
  if (!outcome) return fail(std::move(outcome.error()));
  if (outcome->kind == RosterOutcome::Kind::Forked) return false;
  if (outcome->kind == RosterOutcome::Kind::Deferred) {
    log::warn(kTarget, "sync: companion_check_deferred err={}", outcome->why);
    return false;
  }
  for (const JoinTask& task : tasks) {
    if (auto finished = finish_companion_task(engine, task, now_ms); !finished)
      return fail(std::move(finished.error()));
  }
  return true;
}

// The tasks are copied out so that the writer is free again before the server is asked. Undecided
// can come back only while a task is stored; with none, the stored roster alone decides, so a
// phone added earlier is Kept even when the server is out of reach.
std::expected<CompanionSettled, std::string> settle_companion(SyncEngine& engine,
                                                              const vs::DeviceId& phone) {
  auto engine_lock = engine.lock();
  std::vector<JoinTask> tasks;
  {
    auto writer = engine.db->lock_writer();
    if (!writer) return sync_db_failure("read join tasks", writer.error());
    auto read = read_join_tasks(writer->connection(), companion_key(phone));
    if (!read) return fail(std::move(read.error()));
    tasks = std::move(*read);
  }
  auto checked = check_companions(engine, now_ms(), tasks);
  if (!checked) return fail(std::move(checked.error()));
  if (!*checked) return CompanionSettled::Undecided;
  // Read after the check, which may have brought in newer records that add or remove the phone.
  auto stored = load_roster(*engine.db, engine.roster_memo);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return CompanionSettled::NotKept;
  return find_add_record(**stored, phone) ? CompanionSettled::Kept : CompanionSettled::NotKept;
}

} // namespace vorma::app::sync
