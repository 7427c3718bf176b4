/*
 * Deletes abandoned groups from the server and remembers each noted one as a sync_state key until
 * it is settled. note_group_to_retire writes the key and at once tries all pending groups;
 * retire_pending_groups can be run again for those that remain. An unreachable server therefore
 * only puts the deletion off.
 */
#include "app/sync/lifecycle/retirement.h"

#include <string_view>
#include <vector>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";
// The query in read_retire_keys spells out this prefix's length as 7, so the two must change
// together.
constexpr std::string_view kRetirePrefix = "retire:";

// Refusals that mean the server no longer lets this device act in the group.
bool settles_retire(const MailboxError& error) {
  for (std::string_view code : {"revoked", "forbidden", "unauthenticated"})
    if (error.is_server(code)) return true;
  return false;
}

// Collects the keys into a vector and gives the writer back on return, so the caller can talk to
// the server and take the writer again for each deletion.
std::expected<std::vector<std::string>, std::string> read_retire_keys(SyncEngine& engine) {
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  auto stmt =
      writer->connection().prepare_cached("SELECT k FROM sync_state WHERE substr(k, 1, 7) = ?1");
  if (!stmt) return sync_db_failure("read groups to retire", stmt.error());
  if (auto bound = stmt->bind_all(kRetirePrefix); !bound)
    return sync_db_failure("read groups to retire", bound.error());
  std::vector<std::string> keys;
  while (true) {
    auto row = stmt->step();
    if (!row) return sync_db_failure("read groups to retire", row.error());
    if (!*row) break;
    keys.emplace_back(stmt->column_text(0));
  }
  return keys;
}

} // namespace

// A settling refusal counts as success, so the group is forgotten. Other errors come back as text
// and keep it pending.
std::expected<void, std::string> retire_group_on_server(SyncEngine& engine,
                                                        const vorma::sync::GroupId& group) {
  auto retired = engine.mailbox->delete_group(group, engine.keys());
  if (retired) return {};
  if (settles_retire(retired.error())) {
    vorma::log::info(kTarget, "sync: retire_refused code={}", retired.error().code);
    return {};
  }
  return std::unexpected(sync_error_text(retired.error()));
}

// False means at least one group is still pending; an error means the database failed. A group the
// server did not settle doesn't hold up the ones after it.
std::expected<bool, std::string> retire_pending_groups(SyncEngine& engine) {
  VORMA_ASSIGN_OR_RETURN(auto keys, read_retire_keys(engine));
  bool all_settled = true;
  for (const std::string& key : keys) {
    auto group =
        vorma::sync::parse_hex_array<16>(std::string_view(key).substr(kRetirePrefix.size()));
    // A key whose rest is not 16 bytes in hex can't name a group, so it skips the server call and
    // is simply deleted below.
    if (group) {
      if (auto retired = retire_group_on_server(engine, *group); !retired) {
        vorma::log::info(kTarget, "sync: retire_failed err={}", retired.error());
        all_settled = false;
        continue;
      }
    }
    // Taken anew for each key, after the server has answered, so the writer is not held during a
    // network call.
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    if (auto gone = database::run_statement(writer->connection(),
                                            "DELETE FROM sync_state WHERE k = ?1", key);
        !gone)
      return sync_db_failure("forget retired group", gone.error());
  }
  return all_settled;
}

std::expected<void, std::string>
note_group_to_retire(SyncEngine& engine, const std::optional<vorma::sync::GroupId>& group) {
  if (!group) return {};
  {
    // The block ends before retire_pending_groups, which takes the writer itself. Noting the same
    // group twice leaves one key.
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    const std::string key =
        std::string(kRetirePrefix) + vorma::sync::to_hex(vorma::sync::ByteView(*group));
    if (auto noted = database::run_statement(
            writer->connection(),
            "INSERT INTO sync_state (k, v) VALUES (?1, '1') ON CONFLICT(k) DO NOTHING", key);
        !noted)
      return sync_db_failure("note group to retire", noted.error());
  }
  // Only a database error is passed on. A group left unsettled is no failure here, because its key
  // stays for a later run.
  VORMA_TRY(retire_pending_groups(engine));
  return {};
}

} // namespace vorma::app::sync
