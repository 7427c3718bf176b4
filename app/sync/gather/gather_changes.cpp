/*
 * Packs the entities marked in sync_dirty into change-set messages and queues them. gather_changes
 * first commits the marking of finished items in a transaction of its own, then lets one Gatherer
 * run batches for everything but dictations and after that for dictations. A batch keeps the
 * writer and one transaction from reading the marks to deleting them. Inside it an entity that is
 * ready is collected, diffed and given its references under a savepoint, then merged into the
 * batch or undone. The diffs advance the caller's clock through a reference, so undoing an entity
 * has to set the clock back as well.
 */
#include "app/sync/gather/gather_changes.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/engine/other_members.h"
#include "app/sync/engine/oversize.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/gather/changed_rows.h"
#include "app/sync/gather/gather_context.h"
#include "app/sync/gather/queue_changeset.h"
#include "app/sync/gather/readiness.h"
#include "app/sync/gather/row_diff.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/queue/stored_hlc.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_rows.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";

using vorma::sync::Hlc;
using vorma::sync::RowChange;
using vorma::sync::WrittenRow;
using RowKey = std::pair<std::string, std::string>; // (table, pk)

struct Mark {
  std::string kind;
  std::string id;
  // Generation of the mark as read; the delete at the end of the batch compares it, so a mark
  // renewed meanwhile is kept.
  std::int64_t gen = 0;
};

// A batch reads marks of one side only, so meetings and dictations do not share a message.
enum class Pass { AllButDictations, Dictations };

// Rows per thread at least when their texts and digests are made.
constexpr std::size_t kTextRowsPerThread = 64;

struct BatchLimits {
  std::uint64_t max_rows = 0;
  std::uint64_t max_bytes = 0;
};

struct Batch {
  std::vector<WrittenRow> rows;
  std::vector<WrittenRow> refs;
  std::uint64_t counted_rows = 0;
  std::uint64_t byte_total = 0;
  // Keys of the rows and references already in the batch, so that a later entity does not bring
  // the same parent a second time.
  std::set<RowKey> seen;
  std::vector<Mark> processed;
  std::vector<Oversize> new_oversize;
};

// What one entity gave: its changed rows and the referenced rows sent before.
struct EntityRows {
  std::vector<WrittenRow> rows;
  std::vector<WrittenRow> refs;
};

std::unexpected<std::string> savepoint_failure(const Error& error) {
  return std::unexpected("sync: savepoint failed: " + error.message);
}

std::expected<std::vector<Mark>, std::string> read_marks(database::Connection& conn, Pass pass) {
  auto stmt = conn.prepare_cached(
      pass == Pass::Dictations
          ? "SELECT kind, id, gen FROM sync_dirty WHERE kind = 'dictation' ORDER BY kind, id"
          : "SELECT kind, id, gen FROM sync_dirty WHERE kind <> 'dictation' ORDER BY kind, id");
  if (!stmt) return std::unexpected("sync: gather read failed: " + stmt.error().message);
  stmt->reset();
  std::vector<Mark> marks;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected("sync: gather read failed: " + more.error().message);
    if (!*more) break;
    marks.push_back({std::string(stmt->column_text(0)), std::string(stmt->column_text(1)),
                     stmt->column_int64(2)});
  }
  // Tags first, so a tag gathered in this pass travels as a row before the
  // meetings that use it.
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    // Behind the tags the ids alone decide; marks of different kinds with equal ids keep the
    // query's order, as the sort is stable.
    const bool a_tag = a.kind == "tag", b_tag = b.kind == "tag";
    if (a_tag != b_tag) return a_tag;
    return a.id < b.id;
  });
  return marks;
}

// Only for names of synced tables: the lookup's result is dereferenced at once.
const vorma::sync::SyncTable& table_named(std::string_view name) {
  return *vorma::sync::find_sync_table(name);
}

// The entity's rows that may yield a change, and whether it asked to be sent
// in full.
std::expected<std::pair<std::vector<SyncedRow>, bool>, std::string>
collect_entity(database::Connection& conn, const Mark& mark) {
  std::vector<SyncedRow> rows;
  bool full = false;
  if (mark.kind == "meeting") {
    VORMA_ASSIGN_OR_RETURN(auto ended, meeting_is_ended(conn, mark.id));
    // A meeting that is gone or not ended gives no rows and no error; the caller then counts the
    // entity as done.
    if (!ended || !*ended) return std::pair{std::move(rows), false};
    // Taking the flag deletes it, which the caller's savepoint undoes if the entity is held back
    // or does not fit.
    VORMA_ASSIGN_OR_RETURN(auto taken, take_full_flag(conn, mark.id));
    full = taken;
    // Rows not written since their digests were stored would yield nothing
    // (unless sent in full) and stay unread.
    VORMA_ASSIGN_OR_RETURN(auto reads, rows_to_read(conn, mark.id));
    const bool whole = full || reads.whole;
    for (const auto& table : vorma::sync::sync_tables()) {
      if (!table.owner_column) continue;
      if (!whole && !reads.tables.contains(table.name)) continue;
      VORMA_ASSIGN_OR_RETURN(auto children, whole ? read_child_rows(conn, table, mark.id)
                                                  : read_changed_child_rows(conn, table, mark.id));
      std::move(children.begin(), children.end(), std::back_inserter(rows));
    }
    // Must follow the reads above, which depend on these records; a rollback brings them back for
    // the next attempt.
    VORMA_TRY(forget_changed_rows(conn, mark.id));
  } else if (mark.kind == "dictation" || mark.kind == "tag") {
    if (mark.kind == "dictation") {
      VORMA_ASSIGN_OR_RETURN(auto taken, take_full_flag(conn, mark.id));
      full = taken;
    }
    VORMA_ASSIGN_OR_RETURN(auto row, read_row(conn, table_named(mark.kind), mark.id));
    if (row) rows.push_back(std::move(*row));
  }
  return std::pair{std::move(rows), full};
}

// A referenced row that was sent before travels as it is now with the clocks
// it has, so the receiver can make the link even when it lacks the row; one
// never sent travels as a new row.
std::expected<void, std::string> add_references(database::Connection& conn, GatherContext& context,
                                                const Batch& batch, EntityRows& entity) {
  std::set<RowKey> own;
  for (const auto& [row, text] : entity.rows)
    own.emplace(row.tbl, row.pk);
  std::set<RowKey> candidates;
  for (const auto& rule : reference_rules()) {
    for (const auto& [row, text] : entity.rows) {
      if (row.tbl != rule.child_table) continue;
      auto named = row.fields.find(std::string(rule.child_column));
      // The row holds just the fields that travel, so a link column that stays out brings no
      // reference; neither does a null.
      if (named == row.fields.end() || !named->second.v.is_string()) continue;
      RowKey key{std::string(rule.parent_table), named->second.v.get<std::string>()};
      // In the tests meeting m1 links to tag t1: if t1 was marked too, it is already in the batch
      // and is skipped here.
      if (!own.contains(key) && !batch.seen.contains(key)) candidates.insert(std::move(key));
    }
  }
  for (const auto& [tbl, pk] : candidates) {
    const auto& table = table_named(tbl);
    VORMA_ASSIGN_OR_RETURN(auto row, read_row(conn, table, pk));
    if (!row) continue;
    VORMA_ASSIGN_OR_RETURN(auto stored, read_sync_row(conn, tbl, pk));
    // Without a stored sync row the parent has no clocks to reuse, so the diff stamps it and it
    // joins the entity's own rows.
    if (!stored) {
      VORMA_ASSIGN_OR_RETURN(auto change, diff_written_row(conn, context, *row, false));
      if (change) entity.rows.push_back(std::move(*change));
      continue;
    }
    RowChange ref;
    ref.tbl = tbl;
    ref.pk = pk;
    for (std::size_t i = 0; i < table.synced_columns.size(); ++i) {
      const std::string column(table.synced_columns[i]);
      auto clock = stored->clocks.find(column);
      if (clock == stored->clocks.end()) continue;
      auto field = field_value_or_oversize(context, tbl, pk, column, row->values[i], clock->second);
      if (field) ref.fields.emplace(column, std::move(*field));
    }
    entity.refs.push_back(vorma::sync::written_row(std::move(ref)));
  }
  return {};
}

std::uint64_t json_bytes(const std::vector<WrittenRow>& rows) {
  std::uint64_t total = 0;
  for (const auto& row : rows)
    total += row.text.size();
  return total;
}

class Gatherer {
public:
  Gatherer(SyncEngine& engine, Hlc& clock, std::uint64_t now_ms, BatchLimits limits)
      : engine_(engine), clock_(clock), now_ms_(now_ms), limits_(limits),
        me_(vorma::sync::to_string(engine.device_id)) {}

  // One batch: true when it queued a message.
  std::expected<bool, std::string> run_batch(Pass pass);

private:
  // False: the entity did not fit and the batch is full.
  std::expected<bool, std::string> gather_entity(database::Connection& conn, Batch& batch,
                                                 const Mark& mark);

  SyncEngine& engine_;
  // A reference, so stamps reach the caller's clock and carry over from one batch to the next.
  Hlc& clock_;
  std::uint64_t now_ms_;
  BatchLimits limits_;
  std::string me_;
};

// Gives true when the next mark may be tried, which covers an entity that was merged, one that is
// not ready and one with an oversize field. Only the merged one enters the processed list, so the
// other two keep their marks.
std::expected<bool, std::string> Gatherer::gather_entity(database::Connection& conn, Batch& batch,
                                                         const Mark& mark) {
  if (mark.kind == "meeting") {
    VORMA_ASSIGN_OR_RETURN(auto origin, meeting_origin(conn, mark.id));
    // A meeting with no recorded origin counts as this device's own.
    const bool own = !origin || *origin == me_;
    VORMA_ASSIGN_OR_RETURN(auto ready, meeting_ready_to_send(conn, mark.id, own, now_ms_));
    if (!ready) return true; // stays marked, counts for nothing
  }

  // The savepoint covers the database only, so the clock is copied before the first stamp.
  const Hlc before = clock_;
  if (auto opened = conn.execute("SAVEPOINT gather_entity"); !opened)
    return savepoint_failure(opened.error());
  auto roll_back = [&]() -> std::expected<void, std::string> {
    clock_ = before;
    // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then closes it, so the
    // next entity can open its own.
    if (auto undone = conn.execute("ROLLBACK TO gather_entity; RELEASE gather_entity"); !undone)
      return savepoint_failure(undone.error());
    return {};
  };

  VORMA_ASSIGN_OR_RETURN(auto collected, collect_entity(conn, mark));
  auto& [rows, full] = collected;

  GatherContext context{.clock = clock_, .now_ms = now_ms_};
  EntityRows entity;
  // The values' texts and digests, pure work, are made on several threads;
  // the diffs then run in row order, as they stamp clocks.
  std::vector<RowTexts> texts(rows.size());
  // Each piece writes only its own indexes of a vector sized beforehand, so the threads need no
  // lock.
  run_in_pieces(rows.size(), kTextRowsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      texts[i] = row_texts(rows[i]);
  });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    VORMA_ASSIGN_OR_RETURN(auto change,
                           diff_written_row(conn, context, rows[i], full, std::move(texts[i])));
    if (change) entity.rows.push_back(std::move(*change));
  }
  VORMA_TRY(add_references(conn, context, batch, entity));

  if (!context.oversize.empty()) {
    // Rolling back drops the digests and clocks the diffs stored, so a later gather compares
    // against what was really sent.
    VORMA_TRY(roll_back());
    for (auto& field : context.oversize)
      batch.new_oversize.push_back(
          {mark.kind, mark.id, std::move(field.tbl), std::move(field.pk), std::move(field.col)});
    vorma::log::warn(kTarget, "sync: gather_oversize kind={} id={}", mark.kind, mark.id);
    return true;
  }

  const std::uint64_t count = entity.rows.size() + entity.refs.size();
  const std::uint64_t bytes = json_bytes(entity.rows) + json_bytes(entity.refs);
  // The first entity with rows is taken whatever its size, or one larger than the limits would
  // never leave. With 11 rows in the batch and max_rows at 15, an entity of 9 gives 20, is rolled
  // back and opens the next batch.
  if (batch.counted_rows != 0 && (batch.counted_rows + count > limits_.max_rows ||
                                  batch.byte_total + bytes > limits_.max_bytes)) {
    VORMA_TRY(roll_back());
    return false;
  }

  batch.counted_rows += count;
  batch.byte_total += bytes;
  if (auto released = conn.execute("RELEASE gather_entity"); !released)
    return savepoint_failure(released.error());
  for (auto* list : {&entity.rows, &entity.refs})
    for (auto& [row, text] : *list)
      batch.seen.emplace(row.tbl, row.pk);
  std::move(entity.rows.begin(), entity.rows.end(), std::back_inserter(batch.rows));
  std::move(entity.refs.begin(), entity.refs.end(), std::back_inserter(batch.refs));
  // An entity without changes gets here too, so its mark is cleared although nothing of it
  // travels.
  batch.processed.push_back(mark);
  return true;
}

// False means nothing was queued, which ends the pass. A batch stopped by the limits already holds
// rows and so returns true, and the marks it left are tried in another batch while the budget
// lasts.
std::expected<bool, std::string> Gatherer::run_batch(Pass pass) {
  auto writer = engine_.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  database::Connection& conn = writer->connection();
  auto tx = conn.begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());

  auto stored = read_stored_roster(conn, engine_.roster_memo);
  VORMA_ASSIGN_OR_RETURN(auto roster, vorma::sync::require_roster(stored));
  VORMA_TRY(require_transaction(conn, "gather"));

  VORMA_ASSIGN_OR_RETURN(auto marks, read_marks(conn, pass));

  Batch batch;
  for (const auto& mark : marks) {
    VORMA_ASSIGN_OR_RETURN(auto fitted, gather_entity(conn, batch, mark));
    // The marks from here on stay for the next batch, even if a smaller entity further down would
    // fit.
    if (!fitted) break;
  }

  std::vector<EntityKey> gathered;
  for (const auto& mark : batch.processed)
    gathered.emplace_back(mark.kind, mark.id);
  VORMA_TRY(update_oversize_list(conn, gathered, batch.new_oversize));

  {
    auto clear =
        conn.prepare_cached("DELETE FROM sync_dirty WHERE kind = ?1 AND id = ?2 AND gen = ?3");
    if (!clear) return std::unexpected("sync: gather clear failed: " + clear.error().message);
    for (const auto& mark : batch.processed) {
      // Generation 1 read and 2 stored means the item was marked again meanwhile: the delete
      // matches no row and the mark waits for another batch.
      if (auto bound = clear->bind_all(mark.kind, mark.id, mark.gen); !bound)
        return std::unexpected("sync: gather clear failed: " + bound.error().message);
      if (auto cleared = clear->run(); !cleared)
        return std::unexpected("sync: gather clear failed: " + cleared.error().message);
    }
  }

  // References come only from rows, so without rows there are none to lose.
  const bool queues = !batch.rows.empty();
  if (queues) {
    // The clock is stored in the same transaction as the message it stamped, so a clock read back
    // later is not behind a stamp already queued.
    VORMA_TRY(write_hlc(conn, clock_));
    ChangesetMessage message{.kind = SyncMessageKind::Changeset};
    split_written(std::move(batch.rows), message.rows, message.row_texts);
    split_written(std::move(batch.refs), message.refs, message.ref_texts);
    VORMA_ASSIGN_OR_RETURN(auto origins, read_meeting_origins(conn, message.rows));
    VORMA_ASSIGN_OR_RETURN(auto dictation_origins, read_dictation_origins(conn, message.rows));
    message.origins = std::move(origins);
    message.dictation_origins = std::move(dictation_origins);
    message.recipients = other_members(roster->records, engine_.device_id);
    // Meetings that gave no rows are named as well, such as a deleted one whose mark is cleared
    // here.
    for (const auto& mark : batch.processed)
      if (mark.kind == "meeting") message.meetings.push_back(mark.id);
    message.now_ms = now_ms_;
    VORMA_TRY(queue_changeset(conn, std::move(message)));
  }
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return queues;
}

} // namespace

// The number of deleted rows answers whether the flag was there, so reading and clearing are one
// statement.
std::expected<bool, std::string> take_full_flag(database::Connection& conn, std::string_view id) {
  auto deleted = database::run_statement(conn, "DELETE FROM sync_state WHERE k = ?1",
                                         "full:" + std::string(id));
  if (!deleted) return sync_db_failure("read meetings to send in full", deleted.error());
  return *deleted > 0;
}

namespace {

template <class ReadOrigin>
std::expected<std::map<std::string, std::string>, std::string>
origins_of(database::Connection& conn, const std::vector<RowChange>& rows, std::string_view table,
           ReadOrigin read_origin) {
  std::map<std::string, std::string> origins;
  for (const auto& row : rows) {
    if (row.tbl != table) continue;
    VORMA_ASSIGN_OR_RETURN(auto origin, read_origin(conn, row.pk));
    if (origin) origins.emplace(row.pk, std::move(*origin));
  }
  return origins;
}

} // namespace

std::expected<std::map<std::string, std::string>, std::string>
read_meeting_origins(database::Connection& conn, const std::vector<RowChange>& rows) {
  return origins_of(conn, rows, "meeting", meeting_origin);
}

std::expected<std::map<std::string, std::string>, std::string>
read_dictation_origins(database::Connection& conn, const std::vector<RowChange>& rows) {
  return origins_of(conn, rows, "dictation", dictation_origin);
}

std::expected<void, std::string> gather_changes(SyncEngine& engine, Hlc& clock,
                                                std::uint64_t now_ms) {
  {
    // The scope ends the transaction and gives the writer back before run_batch locks it again.
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    auto tx = writer->connection().begin();
    if (!tx) return sync_db_failure("begin transaction", tx.error());
    auto& conn = writer->connection();
    VORMA_TRY(queue_finished_meetings(conn, now_ms, engine.device_id));
    VORMA_TRY(queue_finished_dictations(conn, now_ms, engine.device_id));
    if (auto committed = database::commit_transaction(*tx); !committed)
      return sync_db_failure("commit", committed.error());
  }

  const SyncLimits limits = engine.limits;
  // Looked at between batches only, so a batch that has begun runs to its end past the deadline.
  const auto deadline = std::chrono::steady_clock::now() + limits.tick_budget;
  // Shared by both passes: with passes_per_tick at 1 and a meeting message queued, dictations wait
  // for the next tick.
  std::uint64_t budget = limits.passes_per_tick;
  Gatherer gatherer(engine, clock, now_ms, {limits.gather_max_rows, limits.gather_max_bytes});
  for (Pass pass : {Pass::AllButDictations, Pass::Dictations}) {
    while (budget > 0 && std::chrono::steady_clock::now() < deadline) {
      VORMA_ASSIGN_OR_RETURN(auto queued, gatherer.run_batch(pass));
      // A batch that queues nothing costs no budget and hands over to the next pass.
      if (!queued) break;
      --budget;
    }
  }
  return {};
}

} // namespace vorma::app::sync
