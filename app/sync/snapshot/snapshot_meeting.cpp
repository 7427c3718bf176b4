#include "app/sync/snapshot/snapshot_meeting.h"

#include <set>
#include <utility>

#include "app/database/connection.h"
#include "app/sync/engine/oversize.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/gather/queue_changeset.h"
#include "app/sync/gather/row_diff.h"
#include "app/sync/gather/row_with_clocks.h"
#include "app/sync/snapshot/owed.h"
#include "app/sync/snapshot/snapshot_batch.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/catalogue.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";

using vorma::sync::RowChange;
using vorma::sync::WrittenRow;
using vorma::sync::SyncTable;

// The order in which a meeting's own rows are read; tables without a
// meeting column are passed over.
constexpr std::string_view kSnapshotTables[] = {
    "tag",      "meeting",      "segment",     "summary",
    "note",     "action_point", "meeting_tag", "action_point_meeting",
    "dictation"};

std::expected<const SyncTable*, std::string> table_spec(std::string_view name) {
  const SyncTable* table = vorma::sync::find_sync_table(name);
  if (!table) return std::unexpected("sync: no spec for " + std::string(name));
  return table;
}

std::set<EntityKey> oversize_entities(const std::vector<Oversize>& records) {
  std::set<EntityKey> keys;
  for (const auto& record : records)
    keys.emplace(record.kind, record.id);
  return keys;
}

// (parent table, parent id) of the rows a meeting's rows name, ascending.
std::expected<std::set<EntityKey>, std::string> parent_keys(database::Connection& conn,
                                                            std::string_view meeting_id) {
  std::set<EntityKey> keys;
  for (const auto& rule : reference_rules()) {
    const SyncTable* child = vorma::sync::find_sync_table(rule.child_table);
    if (!child || !child->owner_column)
      return std::unexpected("sync: no meeting column for " + std::string(rule.child_table));
    const std::string sql = "SELECT DISTINCT " + std::string(rule.child_column) + " FROM " +
                            std::string(rule.child_table) + " WHERE " +
                            std::string(*child->owner_column) + " = ?1 AND " +
                            std::string(rule.child_column) + " IS NOT NULL";
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return sync_db_failure("snapshot read", stmt.error());
    if (auto bound = stmt->bind_all(meeting_id); !bound)
      return sync_db_failure("snapshot read", bound.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return sync_db_failure("snapshot read", more.error());
      if (!*more) break;
      keys.emplace(std::string(rule.parent_table), std::string(stmt->column_text(0)));
    }
  }
  return keys;
}

std::expected<void, std::string> queue_snapshot(database::Connection& conn,
                                                const SnapshotTarget& target, SnapshotBatch batch,
                                                const std::map<std::string, std::string>& origins,
                                                bool dictations) {
  std::map<std::string, std::string> carried;
  for (const auto& row : batch.rows) {
    if (row.tbl != (dictations ? "dictation" : "meeting")) continue;
    if (auto origin = origins.find(row.pk); origin != origins.end())
      carried.emplace(row.pk, origin->second);
  }
  ChangesetMessage message{.kind = SyncMessageKind::Snapshot,
                           .rows = std::move(batch.rows),
                           .refs = std::move(batch.refs),
                           .recipients = {target.peer},
                           .now_ms = target.now_ms,
                           .row_texts = std::move(batch.texts)};
  if (dictations) {
    message.dictation_origins = std::move(carried);
  } else {
    message.origins = std::move(carried);
    message.meetings = std::move(batch.items);
  }
  return queue_changeset(conn, std::move(message));
}

// A meeting's rows: the rows its rows name first, then its own.
std::expected<void, std::string>
meeting_rows(database::Connection& conn, std::string_view meeting_id,
             const std::set<EntityKey>& oversize, std::vector<WrittenRow>& parents,
             std::vector<WrittenRow>& own, std::vector<Oversize>& found) {
  auto keys = parent_keys(conn, meeting_id);
  if (!keys) return std::unexpected(keys.error());
  for (const auto& key : *keys) {
    if (oversize.contains(key)) continue;
    auto table = table_spec(key.first);
    if (!table) return std::unexpected(table.error());
    auto row = read_row(conn, **table, key.second);
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;
    if (auto done = encode_row_with_clocks(conn, **row, key, parents, found); !done)
      return std::unexpected(done.error());
  }
  const EntityKey owner{"meeting", std::string(meeting_id)};
  for (std::string_view name : kSnapshotTables) {
    auto table = table_spec(name);
    if (!table) return std::unexpected(table.error());
    if (!(*table)->owner_column) continue;
    auto rows = read_child_rows(conn, **table, meeting_id);
    if (!rows) return std::unexpected(rows.error());
    for (const auto& row : *rows)
      if (auto done = encode_row_with_clocks(conn, row, owner, own, found); !done)
        return std::unexpected(done.error());
  }
  return {};
}

std::expected<void, std::string>
store_found(database::Connection& conn, const std::vector<Oversize>& found, std::string_view what) {
  if (found.empty()) return {};
  vorma::log::warn(kTarget, "sync: snapshot_oversize {}={}", what, found.size());
  return update_oversize_list(conn, {}, found);
}

} // namespace

std::expected<MeetingSnapshots, std::string> snapshot_meeting(database::Connection& conn,
                                                              const MeetingSnapshotLimits& limits,
                                                              const std::vector<std::string>& owed,
                                                              const SnapshotTarget& target) {
  if (auto open = require_transaction(conn, "a snapshot"); !open)
    return std::unexpected(open.error());
  auto stored = read_oversize(conn);
  if (!stored) return std::unexpected(stored.error());
  const std::set<EntityKey> oversize = oversize_entities(*stored);

  SnapshotBatch batch(limits.max_rows, limits.max_bytes);
  MeetingSnapshots result;
  std::map<std::string, std::string> origins;
  std::vector<Oversize> found;
  std::uint64_t bytes = 0;
  for (const auto& id : owed) {
    if (result.sent.size() >= limits.max_meetings || bytes >= limits.byte_budget) break;
    auto marked = is_meeting_marked(conn, id);
    if (!marked) return std::unexpected(marked.error());
    if (*marked) continue; // its change goes out first; it stays owed
    auto origin = meeting_origin(conn, id);
    if (!origin) return std::unexpected(origin.error());
    auto ended = meeting_is_ended(conn, id);
    if (!ended) return std::unexpected(ended.error());
    if (!*origin || !*ended || !**ended || oversize.contains({"meeting", id})) {
      result.dropped.push_back(id);
      continue;
    }
    origins.emplace(id, **origin);

    std::vector<WrittenRow> parents;
    std::vector<WrittenRow> own;
    if (auto read = meeting_rows(conn, id, oversize, parents, own, found); !read)
      return std::unexpected(read.error());
    auto added = add_written_snapshot_item(batch, id, std::move(parents), std::move(own));
    bytes += added.bytes;
    result.sent.push_back(id);
    if (added.finished) {
      if (auto queued = queue_snapshot(conn, target, std::move(*added.finished), origins, false);
          !queued)
        return std::unexpected(queued.error());
    }
  }
  if (!batch.rows.empty()) {
    if (auto queued = queue_snapshot(conn, target, batch.hand_on(), origins, false); !queued)
      return std::unexpected(queued.error());
  }
  if (auto listed = store_found(conn, found, "rows"); !listed)
    return std::unexpected(listed.error());
  return result;
}

std::expected<bool, std::string> snapshot_dictation(SyncEngine& engine, database::Connection& conn,
                                                    const SnapshotTarget& target) {
  const SyncLimits limits = engine.limits;
  const std::string peer = vorma::sync::to_string(target.peer);
  auto owed = read_owed_dictations(conn, peer);
  if (!owed) return std::unexpected(owed.error());
  if (owed->empty()) return false;
  if (auto open = require_transaction(conn, "a snapshot"); !open)
    return std::unexpected(open.error());
  auto table = table_spec("dictation");
  if (!table) return std::unexpected(table.error());
  auto stored = read_oversize(conn);
  if (!stored) return std::unexpected(stored.error());
  std::set<std::string> oversize;
  for (const auto& record : *stored)
    if (record.kind == "dictation") oversize.insert(record.id);

  SnapshotBatch batch(limits.snapshot_max_rows, limits.snapshot_max_bytes);
  std::vector<std::string> sent;
  std::vector<std::string> dropped;
  std::map<std::string, std::string> origins;
  std::vector<Oversize> found;
  std::uint64_t bytes = 0;
  for (const auto& id : *owed) {
    if (sent.size() >= limits.snapshot_max_dictations || bytes >= limits.outbox_max_queued_bytes)
      break;
    if (oversize.contains(id)) {
      dropped.push_back(id);
      continue;
    }
    auto marked = database::query_value<std::int64_t>(
        conn, "SELECT 1 FROM sync_dirty WHERE kind = 'dictation' AND id = ?1", id);
    if (!marked) return sync_db_failure("read marks", marked.error());
    if (marked->has_value()) continue;
    auto origin = dictation_origin(conn, id);
    if (!origin) return std::unexpected(origin.error());
    auto row = read_row(conn, **table, id);
    if (!row) return std::unexpected(row.error());
    if (!*origin || !*row) {
      dropped.push_back(id);
      continue;
    }
    std::vector<WrittenRow> own;
    const std::size_t found_before = found.size();
    if (auto done = encode_row_with_clocks(conn, **row, {"dictation", id}, own, found); !done)
      return std::unexpected(done.error());
    if (found.size() != found_before) {
      dropped.push_back(id);
      continue;
    }
    origins.emplace(id, **origin);
    auto added = add_written_snapshot_item(batch, id, {}, std::move(own));
    bytes += added.bytes;
    sent.push_back(id);
    if (added.finished) {
      if (auto queued = queue_snapshot(conn, target, std::move(*added.finished), origins, true);
          !queued)
        return std::unexpected(queued.error());
    }
  }
  if (!batch.rows.empty()) {
    if (auto queued = queue_snapshot(conn, target, batch.hand_on(), origins, true); !queued)
      return std::unexpected(queued.error());
  }
  if (auto listed = store_found(conn, found, "dictations"); !listed)
    return std::unexpected(listed.error());
  if (auto cleared = clear_owed_dictations(conn, peer, sent); !cleared)
    return std::unexpected(cleared.error());
  if (auto cleared = clear_owed_dictations(conn, peer, dropped); !cleared)
    return std::unexpected(cleared.error());
  return !sent.empty();
}

} // namespace vorma::app::sync
