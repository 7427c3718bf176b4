/*
 * Turns the meetings and dictations a peer is owed into queued snapshot messages, within limits on
 * count and bytes. Meeting rows are read on the calling thread, encoded on worker threads a few
 * meetings ahead, and added to a `SnapshotBatch` in owed order. A batch is queued when the next
 * item does not fit, and the last one at the end. Dictations take the same path one at a time,
 * without reading ahead. The meeting pass returns what it sent and dropped and leaves the owed
 * rows alone, while the dictation pass clears its own.
 */
#include "app/sync/snapshot/snapshot_meeting.h"

#include <deque>
#include <future>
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
// Meetings whose rows are being written on worker threads while the next
// one is read.
constexpr std::size_t kMeetingsReadAhead = 4;

using vorma::sync::RowChange;
using vorma::sync::SyncTable;
using vorma::sync::WrittenRow;

// The order in which a meeting's own rows are read; tables without a
// meeting column are passed over.
constexpr std::string_view kSnapshotTables[] = {
    "tag",      "meeting",      "segment",     "summary",
    "note",     "action_point", "meeting_tag", "action_point_meeting",
    "dictation"};

// Turns an unknown table name into an error, so callers can use the pointer without a null check.
std::expected<const SyncTable*, std::string> table_spec(std::string_view name) {
  const SyncTable* table = vorma::sync::find_sync_table(name);
  if (!table) return std::unexpected("sync: no spec for " + std::string(name));
  return table;
}

// Reduces the stored records to (kind, id) keys, the same shape as the parent keys, so one lookup
// serves both meetings and parents.
std::set<EntityKey> oversize_entities(const std::vector<Oversize>& records) {
  std::set<EntityKey> keys;
  for (const auto& record : records)
    keys.emplace(record.kind, record.id);
  return keys;
}

// (parent table, parent id) of the rows a meeting's rows name, ascending.
std::expected<std::set<EntityKey>, std::string> parent_keys(database::Connection& conn,
                                                            std::string_view meeting_id) {
  // The set removes repeats across rules: a parent named through two different child tables is
  // read once.
  std::set<EntityKey> keys;
  for (const auto& rule : reference_rules()) {
    const SyncTable* child = vorma::sync::find_sync_table(rule.child_table);
    if (!child || !child->owner_column)
      return std::unexpected("sync: no meeting column for " + std::string(rule.child_table));
    // Table and column names cannot be bound as parameters, so they are joined in from the rule
    // tables; the meeting id is bound. Null references are left out because they name no parent.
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

// Queues one batch for the target peer. `origins` covers the whole pass so far, including an item
// that did not fit into this batch, so only the origins of rows really in the batch are carried
// along.
std::expected<void, std::string> queue_snapshot(database::Connection& conn,
                                                const SnapshotTarget& target, SnapshotBatch batch,
                                                const std::map<std::string, std::string>& origins,
                                                bool dictations) {
  std::map<std::string, std::string> carried;
  // This has to run before the message is built, which moves the rows out of the batch.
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

// A meeting's rows as read here, the rows its rows name first, then its own.
struct MeetingRead {
  std::vector<RowWithState> parents;
  std::vector<RowWithState> own;
};

std::expected<MeetingRead, std::string> read_meeting_rows(database::Connection& conn,
                                                          std::string_view meeting_id,
                                                          const std::set<EntityKey>& oversize) {
  MeetingRead read;
  VORMA_ASSIGN_OR_RETURN(auto keys, parent_keys(conn, meeting_id));
  for (const auto& key : keys) {
    // Parents listed as too large, and parents whose row no longer exists, are left out without
    // failing the meeting.
    if (oversize.contains(key)) continue;
    VORMA_ASSIGN_OR_RETURN(auto table, table_spec(key.first));
    VORMA_ASSIGN_OR_RETURN(auto row, read_row(conn, *table, key.second));
    if (!row) continue;
    VORMA_ASSIGN_OR_RETURN(auto with_state, with_stored_state(conn, std::move(*row), key));
    read.parents.push_back(std::move(with_state));
  }
  const EntityKey owner{"meeting", std::string(meeting_id)};
  for (std::string_view name : kSnapshotTables) {
    VORMA_ASSIGN_OR_RETURN(auto table, table_spec(name));
    if (!table->owner_column) continue;
    VORMA_ASSIGN_OR_RETURN(auto rows, read_child_rows(conn, *table, meeting_id));
    for (auto& row : rows) {
      // Own rows take their stored state under the meeting's key, whichever table they come from;
      // a parent above uses its own key.
      VORMA_ASSIGN_OR_RETURN(auto with_state, with_stored_state(conn, std::move(row), owner));
      read.own.push_back(std::move(with_state));
    }
  }
  return read;
}

// A meeting's rows written, with the rows too large to travel.
struct MeetingWritten {
  std::vector<WrittenRow> parents;
  std::vector<WrittenRow> own;
  std::vector<Oversize> found;
};

// Touches nothing but its argument, so it runs on a worker thread.
std::expected<MeetingWritten, std::string> write_meeting_rows(MeetingRead read) {
  MeetingWritten written;
  for (auto& row : read.parents)
    VORMA_TRY(encode_row_with_clocks(std::move(row), written.parents, written.found));
  for (auto& row : read.own)
    VORMA_TRY(encode_row_with_clocks(std::move(row), written.own, written.found));
  return written;
}

// One owed meeting as the pass sees it, in the owed order. Its rows are
// read here and written on a worker thread while the next ones are read;
// whether it is taken at all is decided in order, once the meetings before
// it have been added to the messages.
struct OwedMeeting {
  // Skip leaves the meeting owed, Drop reports it as not to be sent, and Take means `written`
  // holds a result to wait for. Failed keeps the error until the meeting's turn comes.
  enum class Verdict { Skip, Drop, Take, Failed } verdict = Verdict::Skip;
  std::string id{};
  std::string origin{};
  std::string failure{};
  // Valid only for Take. A future from `std::async` waits in its destructor for a task that was
  // started, so discarding a meeting read ahead can block until its worker is done.
  std::future<std::expected<MeetingWritten, std::string>> written{};
};

// Uses the connection, so it runs on the calling thread; only the encoding is handed to a worker.
// The cheap checks come first, and the rows are read only for a meeting that can be taken.
OwedMeeting look_at_owed(database::Connection& conn, const std::string& id,
                         const std::set<EntityKey>& oversize) {
  using Verdict = OwedMeeting::Verdict;
  OwedMeeting owed{.id = id};
  auto fail = [&](std::string why) {
    owed.verdict = Verdict::Failed;
    owed.failure = std::move(why);
    // `owed` is captured by reference, so it is not moved out implicitly, and its future cannot be
    // copied.
    return std::move(owed);
  };
  auto marked = is_meeting_marked(conn, id);
  if (!marked) return fail(marked.error());
  if (*marked) return owed; // its change goes out first; it stays owed
  auto origin = meeting_origin(conn, id);
  if (!origin) return fail(origin.error());
  auto ended = meeting_is_ended(conn, id);
  if (!ended) return fail(ended.error());
  // `*origin` and `*ended` may each be empty even when the query succeeded. A meeting is dropped
  // if either is empty, if it has not ended, or if it is itself listed as too large.
  if (!*origin || !*ended || !**ended || oversize.contains({"meeting", id})) {
    owed.verdict = Verdict::Drop;
    return owed;
  }
  auto read = read_meeting_rows(conn, id, oversize);
  if (!read) return fail(read.error());
  owed.verdict = Verdict::Take;
  owed.origin = **origin;
  // Without a thread to be had it is written when it is added.
  owed.written =
      std::async(std::launch::async | std::launch::deferred, [read = std::move(*read)]() mutable {
        // The lambda is mutable so that the rows can be moved out of its capture; the task runs at
        // most once.
        return write_meeting_rows(std::move(read));
      });
  return owed;
}

std::expected<void, std::string>
store_found(database::Connection& conn, const std::vector<Oversize>& found, std::string_view what) {
  // Without new finds there is neither a log line nor a write to the list.
  if (found.empty()) return {};
  vorma::log::warn(kTarget, "sync: snapshot_oversize {}={}", what, found.size());
  return update_oversize_list(conn, {}, found);
}

} // namespace

// Sends owed meetings in the order given until a limit is reached. The result names those sent and
// those dropped; meetings skipped or not reached appear in neither list. `clear_owed` is not
// called here, so removing the owed rows is left to the caller.
std::expected<MeetingSnapshots, std::string> snapshot_meeting(database::Connection& conn,
                                                              const MeetingSnapshotLimits& limits,
                                                              const std::vector<std::string>& owed,
                                                              const SnapshotTarget& target) {
  VORMA_TRY(require_transaction(conn, "a snapshot"));
  VORMA_ASSIGN_OR_RETURN(auto stored, read_oversize(conn));
  const std::set<EntityKey> oversize = oversize_entities(stored);

  SnapshotBatch batch(limits.max_rows, limits.max_bytes);
  MeetingSnapshots result;
  std::map<std::string, std::string> origins;
  std::vector<Oversize> found;
  std::uint64_t bytes = 0;
  auto limits_reached = [&] {
    // Checked before a meeting is added, so the last one may overshoot: with a budget of 1000 and
    // 900 bytes used, a meeting of 300 is still taken, and the next is refused at 1200.
    return result.sent.size() >= limits.max_meetings || bytes >= limits.byte_budget;
  };
  // Adds the next meeting in owed order; false once the limits are reached.
  auto add_in_order = [&](OwedMeeting& owed) -> std::expected<bool, std::string> {
    using Verdict = OwedMeeting::Verdict;
    // This comes before the verdict, so a meeting read ahead but past the limits has no effect: it
    // is not dropped, and its read error does not fail the pass.
    if (limits_reached()) return false;
    switch (owed.verdict) {
    case Verdict::Skip: return true;
    case Verdict::Drop: result.dropped.push_back(owed.id); return true;
    case Verdict::Failed: return std::unexpected(owed.failure);
    case Verdict::Take: break;
    }
    // Waits for the worker, or encodes the rows right here if the task was deferred.
    VORMA_ASSIGN_OR_RETURN(auto written, owed.written.get());
    // Finds are collected only from meetings that are added, so those discarded after reading
    // ahead contribute none.
    found.insert(found.end(), written.found.begin(), written.found.end());
    origins.emplace(owed.id, owed.origin);
    auto added = add_written_snapshot_item(batch, owed.id, std::move(written.parents),
                                           std::move(written.own));
    bytes += added.bytes;
    result.sent.push_back(owed.id);
    if (added.finished) {
      // The finished batch holds earlier meetings; the one just added sits in the new batch and
      // goes out later.
      VORMA_TRY(queue_snapshot(conn, target, std::move(*added.finished), origins, false));
    }
    return true;
  };

  // A few meetings are read ahead of the one being added, but no more than
  // the limits look to leave room for, the byte budget at the size of the
  // meetings added so far. One read past the limits is read for nothing and
  // left owed.
  std::deque<OwedMeeting> ahead;
  auto room_ahead = [&] {
    const std::size_t taken = result.sent.size();
    if (taken + ahead.size() >= limits.max_meetings) return false;
    // The integer average stands in for the size of each meeting still waiting. With a budget of
    // 1000 and two meetings sent at 600 bytes, one waiting gives 600 + 300 = 900 and leaves room,
    // while two give 1200 and do not. Before the first meeting is sent there is no average, so
    // only the count limits apply.
    return taken == 0 || bytes + bytes / taken * ahead.size() < limits.byte_budget;
  };
  bool more = true;
  // Each round either reads one more meeting or adds the oldest one waiting, so the order of
  // `owed` is kept however the workers finish. The loop ends when both lists run out, or when
  // `add_in_order` reports that the limits are reached.
  for (auto next = owed.begin(); more && (next != owed.end() || !ahead.empty());) {
    if (ahead.empty() && limits_reached()) break;
    if (next != owed.end() && ahead.size() < kMeetingsReadAhead &&
        (ahead.empty() || room_ahead())) {
      ahead.push_back(look_at_owed(conn, *next++, oversize));
      continue;
    }
    VORMA_ASSIGN_OR_RETURN(auto added, add_in_order(ahead.front()));
    more = added;
    ahead.pop_front();
  }
  // The last batch was not closed by a following item, so it is queued here.
  if (!batch.rows.empty()) {
    VORMA_TRY(queue_snapshot(conn, target, batch.hand_on(), origins, false));
  }
  VORMA_TRY(store_found(conn, found, "rows"));
  return result;
}

// Returns true if at least one dictation was sent; false can also mean that the owed ones were
// merely dropped or skipped. With nothing owed it returns before asking for a transaction.
std::expected<bool, std::string> snapshot_dictation(SyncEngine& engine, database::Connection& conn,
                                                    const SnapshotTarget& target) {
  const SyncLimits limits = engine.limits;
  const std::string peer = vorma::sync::to_string(target.peer);
  VORMA_ASSIGN_OR_RETURN(auto owed, read_owed_dictations(conn, peer));
  if (owed.empty()) return false;
  VORMA_TRY(require_transaction(conn, "a snapshot"));
  VORMA_ASSIGN_OR_RETURN(auto table, table_spec("dictation"));
  VORMA_ASSIGN_OR_RETURN(auto stored, read_oversize(conn));
  std::set<std::string> oversize;
  for (const auto& record : stored)
    if (record.kind == "dictation") oversize.insert(record.id);

  SnapshotBatch batch(limits.snapshot_max_rows, limits.snapshot_max_bytes);
  std::vector<std::string> sent;
  std::vector<std::string> dropped;
  std::map<std::string, std::string> origins;
  std::vector<Oversize> found;
  std::uint64_t bytes = 0;
  for (const auto& id : owed) {
    // As with meetings, the limits are tested before an item is added, so the last one can take
    // `bytes` past its limit.
    if (sent.size() >= limits.snapshot_max_dictations || bytes >= limits.outbox_max_queued_bytes)
      break;
    if (oversize.contains(id)) {
      dropped.push_back(id);
      continue;
    }
    auto marked = database::query_value<std::int64_t>(
        conn, "SELECT 1 FROM sync_dirty WHERE kind = 'dictation' AND id = ?1", id);
    if (!marked) return sync_db_failure("read marks", marked.error());
    // A dictation marked in `sync_dirty` goes into neither list, so it stays owed for a later
    // pass.
    if (marked->has_value()) continue;
    VORMA_ASSIGN_OR_RETURN(auto origin, dictation_origin(conn, id));
    VORMA_ASSIGN_OR_RETURN(auto row, read_row(conn, *table, id));
    if (!origin || !row) {
      dropped.push_back(id);
      continue;
    }
    std::vector<WrittenRow> own;
    // `found` grows across the whole pass, so only a change in its size shows that this row was
    // too large. If it held two records before and three after, this dictation is dropped.
    const std::size_t found_before = found.size();
    VORMA_TRY(encode_row_with_clocks(conn, *row, {"dictation", id}, own, found));
    if (found.size() != found_before) {
      dropped.push_back(id);
      continue;
    }
    origins.emplace(id, *origin);
    // A dictation is a single row with no parents, so the parent list is empty.
    auto added = add_written_snapshot_item(batch, id, {}, std::move(own));
    bytes += added.bytes;
    sent.push_back(id);
    if (added.finished) {
      VORMA_TRY(queue_snapshot(conn, target, std::move(*added.finished), origins, true));
    }
  }
  if (!batch.rows.empty()) {
    VORMA_TRY(queue_snapshot(conn, target, batch.hand_on(), origins, true));
  }
  VORMA_TRY(store_found(conn, found, "dictations"));
  // Cleared only after the messages are queued and the finds stored, so an error before this point
  // returns with the rows still owed. Dropped ids are cleared as well, or each later pass would
  // look at them again.
  VORMA_TRY(clear_owed_dictations(conn, peer, sent));
  VORMA_TRY(clear_owed_dictations(conn, peer, dropped));
  return !sent.empty();
}

} // namespace vorma::app::sync
