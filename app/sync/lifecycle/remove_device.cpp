/*
 * Removes another device from the group, or starts a new group on this computer. Both entry points
 * run inside change_then_refresh, pass the sync gate and hand over to a helper that holds the
 * engine lock for the whole change, while the database writer is taken only for single steps
 * within it. A removal ends by queueing the new roster for the other members; a reset ends by
 * noting the old group for retirement and then waking the scheduler.
 */
#include "app/sync/lifecycle/remove_device.h"

#include <mutex>
#include <optional>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/other_members.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/change_roster.h"
#include "app/sync/group/found_group.h"
#include "app/sync/group/roster_flow.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/lifecycle/retirement.h"
#include "app/sync/lifecycle/sync_gate.h"
#include "app/sync/real/scheduler.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-sync-core/roster/removal.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;

// Deletes one sync_state key; whether it was there.
std::expected<bool, std::string> delete_state_key(SyncEngine& engine, const std::string& key,
                                                  std::string_view step) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  auto gone =
      database::run_statement(writer->connection(), "DELETE FROM sync_state WHERE k = ?1", key);
  if (!gone) return sync_db_failure(step, gone.error());
  // The statement gives the number of rows it deleted, so zero means the key was not there. That
  // is a normal answer, not an error.
  return *gone > 0;
}

std::expected<void, std::string> remove_locked(SyncEngine& engine, const vs::DeviceId& device) {
  auto held = engine.lock();
  const std::uint64_t now = now_ms();
  const std::string hex = vs::to_string(device);
  // Both keys are deleted before either result is looked at, so a device with both kinds of task
  // leaves neither behind.
  VORMA_ASSIGN_OR_RETURN(auto join_task,
                         delete_state_key(engine, "join:" + hex, "forget join task"));
  VORMA_ASSIGN_OR_RETURN(auto companion_task,
                         delete_state_key(engine, "companion:" + hex, "forget companion task"));
  // A device whose joining was never finished may be in the server's roster only.
  if (join_task || companion_task) VORMA_TRY(reconcile_with_server(engine, now));
  // The removal record is built from the roster handed to the callback, not from one read earlier,
  // so it fits the roster that is being changed.
  VORMA_ASSIGN_OR_RETURN(auto outcome, change_roster(engine, now, [&](const vs::Roster& roster) {
                           return vs::removal_record_for_member(engine.keys(), device, roster);
                         }));
  // A change that did not go through ends here, before anything is queued. announce_roster sends
  // whatever roster is stored, so it has to come after the change.
  if (auto changed = roster_change_result(outcome); !changed) return changed;
  return announce_roster(engine, now);
}

// Reads what must outlive the old group first (this device's profile and the old group id), then
// forgets the group and founds the new one, and clears leftover files last.
std::expected<void, std::string> reset_locked(SyncEngine& engine) {
  auto held = engine.lock();
  std::optional<Profile> own;
  {
    // The block gives the writer back before the later steps, which go to the database themselves.
    // The profile is copied out because the map ends with the block.
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(writer->connection()));
    if (auto found = profiles.find(engine.device_id); found != profiles.end()) own = found->second;
  }
  // Stops before anything is forgotten: the new group is founded under this name and kind.
  if (!own) return std::unexpected(std::string("sync: no profile to start again with"));
  VORMA_ASSIGN_OR_RETURN(const auto& stored, load_roster(*engine.db, engine.roster_memo));
  // Taken while the old roster is still stored. Without a roster it stays empty, and
  // note_group_to_retire then does nothing.
  const std::optional<vs::GroupId> old_group =
      stored ? std::optional(stored->group_id) : std::nullopt;
  {
    // What collection held back belongs to the old group.
    std::lock_guard lock(engine.collector.mutex);
    engine.collector.holds.clear();
    engine.collector.recording_failures.clear();
  }
  if (auto founded = forget_group(engine, engine.clock, {.name = own->name, .kind = own->kind},
                                  Founding::Reset);
      !founded)
    return founded;
  clear_incoming(engine);
  if (auto swept = sweep_outgoing(engine); !swept) return swept;
  return note_group_to_retire(engine, old_group);
}

} // namespace

// Reading the roster and queueing its messages share one transaction, so the recipients are chosen
// from the same roster that is stored at that moment. Each early return leaves before the commit.
std::expected<void, std::string> announce_roster(SyncEngine& engine, std::uint64_t now_ms) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  database::Connection& conn = writer->connection();
  auto tx = conn.begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  auto stored = read_stored_roster(conn);
  VORMA_ASSIGN_OR_RETURN(auto roster, vs::require_roster(stored));
  if (auto queued =
          queue_roster_message(conn, other_members(roster->records, engine.device_id), now_ms);
      !queued)
    return queued;
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

std::expected<void, std::string> remove_device(SyncCore& core, std::string_view device_id) {
  std::expected<void, std::string> removed;
  change_then_refresh(core, [&] {
    // The inner lambda is called on the spot, so its early returns end only the change itself;
    // control still goes back to change_then_refresh, and the result leaves through the outer
    // variable.
    removed = [&]() -> std::expected<void, std::string> {
      auto device = vs::parse_device_id(device_id);
      if (!device) return std::unexpected("sync: bad device id: " + device.error().text());
      VORMA_ASSIGN_OR_RETURN(auto engine, require_sync_on(core));
      if (*device == engine->device_id)
        return std::unexpected(std::string("sync: a desktop can't remove itself"));
      return remove_locked(*engine, *device);
    }();
  });
  return removed;
}

std::expected<void, std::string> reset(SyncCore& core) {
  std::expected<void, std::string> fresh;
  change_then_refresh(core, [&] {
    fresh = [&]() -> std::expected<void, std::string> {
      VORMA_ASSIGN_OR_RETURN(auto engine, require_sync_on(core));
      return reset_locked(*engine);
    }();
    // Runs only after a successful reset, when reset_locked has returned and let go of the engine
    // lock.
    if (fresh) kick(core);
  });
  return fresh;
}

} // namespace vorma::app::sync
