/*
 * Clears the 'joining' row of sync_state once the server's roster holds an add record for this
 * device. finish_joining first reads the mark and the stored group id under the writer lock, lets
 * the lock go, asks the mailbox for the roster, and takes the lock again to delete the row. A
 * failure or a missing add record leaves the mark in place, so a later call tries again.
 */
#include "app/sync/group/joining.h"

#include <algorithm>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/roster/stored.h"

namespace vorma::app::sync {

namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::string_view kJoiningKey = "joining";

// The group to ask about, when this device is still joining one.
std::expected<std::optional<vorma::sync::GroupId>, std::string> joining_group(SyncEngine& engine) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  VORMA_ASSIGN_OR_RETURN(auto joining, read_join_state(writer->connection()));
  // An empty optional means there is nothing to finish; it is kept apart from an error so that
  // finish_joining can return without listing a failure.
  if (!joining) return std::optional<vorma::sync::GroupId>();
  auto stored = read_stored_roster(writer->connection());
  VORMA_ASSIGN_OR_RETURN(auto roster, vorma::sync::require_roster(stored));
  return std::optional<vorma::sync::GroupId>(roster->group_id);
}

} // namespace

std::expected<bool, std::string> read_join_state(database::Connection& conn) {
  // The row's presence is the whole state: its value is not read.
  auto found = database::query_value<std::int64_t>(
      conn, "SELECT EXISTS(SELECT 1 FROM sync_state WHERE k = ?1)", kJoiningKey);
  if (!found) return sync_db_failure("read join state", found.error());
  return found->value_or(0) != 0;
}

void finish_joining(SyncEngine& engine, std::vector<std::string>& failures) {
  auto group = joining_group(engine);
  if (!group) {
    failures.push_back(std::move(group.error()));
    return;
  }
  if (!*group) return;

  // No database lock is held while the server answers.
  auto records = engine.mailbox->fetch_roster(**group, engine.keys(), 0);
  if (!records) {
    failures.push_back(sync_error_text(records.error()));
    return;
  }
  // The action is checked as well as the id, because a genesis record can name this device without
  // any add record admitting it.
  const bool admitted =
      std::any_of(records->begin(), records->end(), [&](const vorma::sync::RosterRecord& record) {
        return record.action == vorma::sync::RosterAction::Add &&
               record.subject.id == engine.device_id;
      });
  // Not being admitted yet is no failure, so nothing is listed.
  if (!admitted) return;

  auto writer = engine.db->lock_writer();
  if (!writer) {
    failures.push_back(writer.error().message);
    return;
  }
  if (auto cleared = database::run_statement(writer->connection(),
                                             "DELETE FROM sync_state WHERE k = ?1", kJoiningKey);
      !cleared) {
    failures.push_back(sync_db_error("finish joining", cleared.error().message));
    return;
  }
  vorma::log::info(kTarget, "sync: joined group");
}

} // namespace vorma::app::sync
