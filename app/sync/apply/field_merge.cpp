#include "app/sync/apply/field_merge.h"

#include <algorithm>
#include <future>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/row_helpers.h"
#include "app/sync/apply/line_index_deferral.h"
#include "app/sync/apply/parked_rows.h"
#include "app/sync/apply/received_copies.h"
#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/apply/stored_row.h"
#include "app/sync/apply/touched_meetings.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/row_keys.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::Hlc;
using vorma::sync::RowChange;
using vorma::sync::SyncTable;

constexpr std::string_view kTarget = "vorma_app::sync::apply::fields";
constexpr std::string_view kBadClock = "sync: refused a bad clock";

// A column (the catalogue's name, which outlives the pair) and its value.
struct ColumnPair {
  std::string_view column;
  nlohmann::json value;
};

std::optional<std::string> stored_clock(const StoredClocks& clocks, std::string_view column) {
  // A new row has no clocks: no key to make.
  if (clocks.empty()) return std::nullopt;
  const auto at = clocks.find(std::string(column));
  if (at == clocks.end()) return std::nullopt;
  return at->second;
}

// A meeting or dictation that was synced and then deleted here never returns.
// `probed` is what probe_stored_row gave for the row's key, when it was read.
ApplyStep<bool> deleted_here(RowApplyContext& context, const RowChange& row,
                             const std::optional<StoredRowProbe>* probed) {
  if (row.tbl == "dictation") {
    auto gone = database::query_value<bool>(
        context.conn,
        "SELECT EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = ?1)\n"
        "  AND NOT EXISTS (SELECT 1 FROM dictation WHERE id = ?1)",
        row.pk);
    if (!gone) return sync_db_failure("read deleted dictations", gone.error());
    return gone->value_or(false);
  }
  // Asked as they come, none copied: a line names its meeting in itself.
  return any_touched_meeting(
      context.conn, row,
      [&](std::string_view meeting_id) -> ApplyStep<bool> {
        auto known = context.deleted_meetings.find(meeting_id);
        if (known == context.deleted_meetings.end()) {
          auto gone = database::query_value<bool>(
              context.conn,
              "SELECT EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = ?1)\n"
              "  AND NOT EXISTS (SELECT 1 FROM meeting WHERE id = ?1)",
              meeting_id);
          if (!gone) return sync_db_failure("read deleted meetings", gone.error());
          known = context.deleted_meetings.emplace(meeting_id, gone->value_or(false)).first;
        }
        return known->second;
      },
      probed);
}

// The key as stored here: a link's tag id names the local tag it was merged into.
ApplyStep<std::string> local_key(database::Connection& conn, const SyncTable& table,
                                 const RowChange& row) {
  if (!table.is_link()) return row.pk;
  VORMA_ASSIGN_OR_RETURN(auto keys, vorma::sync::key_columns(table, row.pk));
  std::vector<std::string> parts;
  for (const auto& [column, value] : keys) {
    VORMA_ASSIGN_OR_RETURN(auto mapped, map_reference_id(conn, table.name, column, value));
    parts.push_back(std::move(mapped));
  }
  return fmt::format("{}", fmt::join(parts, "|"));
}

bool has_pair(const std::vector<ColumnPair>& pairs, std::string_view column) {
  return std::ranges::any_of(pairs, [&](const ColumnPair& p) { return p.column == column; });
}

// A column of a table that names a parent row.
struct ParentColumn {
  std::string_view column;
  std::string_view parent_table;
};

// The parent columns of each catalogue table, found once, as every received
// row asks after its parents.
std::span<const ParentColumn> parent_columns(const SyncTable& table) {
  const auto tables = vorma::sync::sync_tables();
  static const auto made = [tables] {
    std::vector<std::vector<ParentColumn>> per_table(tables.size());
    for (const auto& parent : vorma::sync::sync_parents())
      if (const auto* child = vorma::sync::find_sync_table(parent.child_table))
        per_table[static_cast<std::size_t>(child - tables.data())].push_back(
            {parent.child_column, parent.parent_table});
    return per_table;
  }();
  // A table outside the catalogue has the parents of the entry of its name.
  const bool listed = &table >= tables.data() && &table < tables.data() + tables.size();
  const SyncTable* entry = listed ? &table : vorma::sync::find_sync_table(table.name);
  if (!entry) return {};
  return made[static_cast<std::size_t>(entry - tables.data())];
}

// Whether `value`, in a column naming a row of `parent_name`, names one that is not here.
ApplyStep<bool> parent_absent(RowApplyContext& context, std::string_view parent_name,
                              const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& id = value.get_ref<const std::string&>();
  auto& known = context.parents_here[parent_name];
  if (known.contains(id)) return false;
  const auto* parent_table = vorma::sync::find_sync_table(parent_name);
  if (!parent_table) return std::unexpected(fmt::format("sync: no spec for {}", parent_name));
  const auto [where, params] = key_where(*parent_table, id);
  const std::string step = fmt::format("probe {}", parent_table->name);
  VORMA_ASSIGN_OR_RETURN(
      auto row,
      step_keyed(context.conn, step,
                 fmt::format("SELECT EXISTS(SELECT 1 FROM {} WHERE {})", parent_table->name, where),
                 params));
  const bool exists = row && row->column_int64(0) != 0;
  if (!exists) return true;
  known.insert(id);
  return false;
}

ApplyStep<bool> missing_parent(RowApplyContext& context, const SyncTable& table,
                               const std::vector<ColumnPair>& pairs) {
  for (const auto& parent : parent_columns(table)) {
    const auto pair =
        std::ranges::find_if(pairs, [&](const ColumnPair& p) { return p.column == parent.column; });
    if (pair == pairs.end()) continue;
    VORMA_ASSIGN_OR_RETURN(const bool missing,
                           parent_absent(context, parent.parent_table, pair->value));
    if (missing) return true;
  }
  return false;
}

// Whether a new line gives its values up: only when it cannot wait for a
// parent, since a waiting row is parked whole. Every field of a new line
// wins, so its fields are the values the parent check later looks at.
ApplyStep<bool> gives_values_up(RowApplyContext& context, const SyncTable& table,
                                const RowChange& row) {
  for (const auto& parent : parent_columns(table)) {
    const auto field = row.fields.find(std::string(parent.column));
    if (field == row.fields.end()) continue;
    VORMA_ASSIGN_OR_RETURN(const bool missing,
                           parent_absent(context, parent.parent_table, field->second.v));
    if (missing) return false;
  }
  return true;
}

// The statement's values, into `values`; the pairs' values move into them.
void fill_pair_values(const SyncTable& table, std::vector<ColumnPair>& pairs,
                      std::vector<RowValue>& values) {
  values.clear();
  values.reserve(pairs.size());
  for (auto& pair : pairs)
    values.push_back(json_to_sql(table, pair.column, std::move(pair.value)));
}

std::vector<RowValue> pair_values(const SyncTable& table, std::vector<ColumnPair>& pairs) {
  std::vector<RowValue> values;
  fill_pair_values(table, pairs, values);
  return values;
}

ApplyStep<void> insert_row(database::Connection& conn, const SyncTable& table,
                           std::vector<ColumnPair> pairs) {
  const auto keys = vorma::sync::key_column_names(table);
  std::vector<std::string> columns, placeholders, updates;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    columns.emplace_back(pairs[i].column);
    placeholders.push_back(fmt::format("?{}", i + 1));
    if (std::ranges::find(keys, pairs[i].column) == keys.end())
      updates.push_back(fmt::format("{0} = excluded.{0}", pairs[i].column));
  }
  const std::string action = updates.empty()
                                 ? std::string("NOTHING")
                                 : fmt::format("UPDATE SET {}", fmt::join(updates, ", "));
  const std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT({}) DO {}",
                                      table.name, fmt::join(columns, ", "),
                                      fmt::join(placeholders, ", "), fmt::join(keys, ", "), action);
  return run_row_statement(conn, table.name, sql, pair_values(table, pairs));
}

ApplyStep<void> update_row(database::Connection& conn, const SyncTable& table, std::string_view key,
                           std::vector<ColumnPair> pairs) {
  if (pairs.empty()) return {};
  const auto [where, key_values] = key_where(table, key);
  std::vector<RowValue> values(key_values.begin(), key_values.end());
  std::vector<std::string> assignments;
  for (const auto& pair : pairs)
    assignments.push_back(
        fmt::format("{} = ?{}", pair.column, values.size() + assignments.size() + 1));
  const auto rest = pair_values(table, pairs);
  values.insert(values.end(), rest.begin(), rest.end());
  const std::string sql =
      fmt::format("UPDATE {} SET {} WHERE {}", table.name, fmt::join(assignments, ", "), where);
  return run_row_statement(conn, table.name, sql, values);
}

// The row's state after a write: the winners' and the presence's clocks
// over the old ones, and the digests of the stored values. A column that lost
// keeps its old digest, so a local edit not yet sent still shows as a
// difference to the gathering side; a new row takes every fresh digest.
SyncRowState row_state_after(const SyncTable& table, const SyncRowState& old_state,
                             const std::vector<IncomingField>& winners,
                             const std::optional<Hlc>& presence_change,
                             std::vector<FieldDigest> fresh, bool new_row) {
  SyncRowState state{.hashes = {}, .clocks = old_state.clocks};
  for (const auto& winner : winners)
    state.clocks[std::string(winner.column)] = vorma::sync::format_hlc(winner.clock);
  if (presence_change)
    state.clocks[std::string(kPresentClock)] = vorma::sync::format_hlc(*presence_change);
  if (new_row) {
    state.hashes = std::move(fresh);
    return state;
  }
  const std::size_t n = std::min(table.synced_columns.size(), fresh.size());
  state.hashes.resize(n, FieldDigest{});
  for (std::size_t i = 0; i < n; ++i) {
    const bool won = std::ranges::any_of(
        winners, [&](const IncomingField& w) { return w.column == table.synced_columns[i]; });
    if (won)
      state.hashes[i] = fresh[i];
    else if (i < old_state.hashes.size())
      state.hashes[i] = old_state.hashes[i];
  }
  return state;
}

std::vector<FieldDigest> digests_of(const std::vector<nlohmann::json>& values) {
  std::vector<FieldDigest> fresh;
  fresh.reserve(values.size());
  for (const auto& value : values)
    fresh.push_back(field_digest(value));
  return fresh;
}

ApplyStep<void> record_row_state(database::Connection& conn, const SyncTable& table,
                                 std::string_view key, const SyncRowState& old_state,
                                 const std::vector<IncomingField>& winners,
                                 const std::optional<Hlc>& presence_change, bool new_row) {
  VORMA_ASSIGN_OR_RETURN(auto values, read_stored_row(conn, table, key));
  if (!values) return {};
  return write_sync_row(
      conn, table.name, key,
      row_state_after(table, old_state, winners, presence_change, digests_of(*values), new_row));
}

ApplyStep<void> record_copy(RowApplyContext& context, const SyncTable& table, const RowChange& row,
                            std::string_view key) {
  if (table.name == "meeting") {
    VORMA_ASSIGN_OR_RETURN(auto adopted, record_copied_meeting(context.conn, key));
    if (adopted) {
      context.gone.push_back(std::move(*adopted));
      // A meeting row went: ask again, and count its sender's parked rows
      // afresh (its delete trigger may have removed some).
      context.deleted_meetings.clear();
      context.parents_here.clear();
      context.parked_per_sender.clear();
    }
  } else if (table.name == "segment") {
    VORMA_TRY(record_copied_segment(context.conn, key));
  } else if (table.name == "dictation") {
    const auto origin = context.dictation_origins.find(row.pk);
    if (origin == context.dictation_origins.end())
      return std::unexpected(std::string("sync: refused a dictation without its origin"));
    VORMA_TRY(record_copied_dictation(context.conn, row.pk, origin->second, context.now_ms));
  }
  return {};
}

// New lines are held back only while a change set's rows are merged in
// order; the replay of parked rows writes each at once inside its savepoint.
bool holds_back(const RowApplyContext& context, const SyncTable& table) {
  return context.new_rows && table.name == "segment";
}

// Lines per read back and per attribution statement: few enough that a
// statement's parameters stay far below SQLite's limit.
constexpr std::size_t kBatchRows = 128;
// Lines per insert: of 1, 4, 16, 32, 64 and 128 a statement, 16 wrote a
// first full sync's lines fastest (128 took a tenth longer).
constexpr std::size_t kRowsPerInsert = 16;
// Lines held back before they are written: several inserts' worth, so that
// their digests can be spread over threads.
constexpr std::size_t kHeldRows = 1024;
// Lines per thread at least when their values are converted or their digests taken.
constexpr std::size_t kDigestRowsPerThread = 128;

} // namespace

struct NewRowBatch {
  struct Row {
    std::string key;
    std::vector<ColumnPair> pairs;
    // A new row has no old state: its clocks are the winners' and the presence's.
    std::vector<IncomingField> winners;
    std::optional<Hlc> presence_change;
  };
  const SyncTable* table = nullptr;
  // At most kHeldRows, reserved at the start: a conversion under way holds
  // pointers into these rows and into the values and digests below.
  std::vector<Row> rows;
  // The rows' keys, viewing them where they lie in `rows`.
  std::unordered_set<std::string_view> keys;
  // Per row: the statement's values, and the digests of what they store when
  // known from them. Made from the rows [0, converted) on workers while
  // later rows are merged.
  std::vector<std::vector<RowValue>> values;
  std::vector<std::optional<std::vector<FieldDigest>>> digests;
  // The row's stored state, made with the digests when they are known.
  std::vector<std::optional<EncodedSyncRow>> encoded;
  std::size_t converted = 0;
  // The conversions under way, in row order, each with the end of its rows.
  // Last, so that it goes first: its destructor waits for the workers.
  struct Converting {
    std::size_t end = 0;
    std::future<void> done;
  };
  std::vector<Converting> converting;

  // Empties the batch for the next rows, keeping the room it has: waits for
  // the conversions under way first, as they write into it.
  void clear() {
    for (auto& each : converting)
      if (each.done.valid()) each.done.wait();
    converting.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      values[i].clear();
      digests[i].reset();
      encoded[i].reset();
    }
    rows.clear();
    keys.clear();
    converted = 0;
  }
};

namespace {

bool same_columns(const std::vector<ColumnPair>& a, const std::vector<ColumnPair>& b) {
  return std::ranges::equal(
      a, b, [](const ColumnPair& x, const ColumnPair& y) { return x.column == y.column; });
}

// One statement for rows with the same columns. A line also takes its copied
// mark here rather than by a second write of the row. Its parameters are
// anonymous and bound in order: numbered ones SQLite keeps a list of, and a
// statement of many rows carries over a thousand.
ApplyStep<void> insert_rows(database::Connection& conn, const SyncTable& table,
                            std::span<const NewRowBatch::Row> rows,
                            std::span<std::vector<RowValue>> row_values) {
  const auto& first = rows.front().pairs;
  const auto keys = vorma::sync::key_column_names(table);
  const auto meeting = std::ranges::find_if(first, [&](const ColumnPair& p) {
    return table.owner_column && p.column == *table.owner_column;
  });
  const bool mark_copied = table.name == "segment" && meeting != first.end();
  const auto meeting_at = static_cast<std::size_t>(meeting - first.begin());
  std::string sql = fmt::format("INSERT INTO {} (", table.name);
  std::string tuple = "(";
  std::string updates;
  for (std::size_t i = 0; i < first.size(); ++i) {
    const auto& column = first[i].column;
    sql += i ? ", " : "";
    sql += column;
    tuple += i ? ", ?" : "?";
    if (std::ranges::find(keys, column) != keys.end()) continue;
    updates += updates.empty() ? "UPDATE SET " : ", ";
    updates += fmt::format("{0} = excluded.{0}", column);
  }
  if (mark_copied) {
    sql += ", copied";
    tuple += ", ";
    tuple += copied_mark_sql();
  }
  tuple += ')';
  sql += ") VALUES ";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    sql += r ? ", " : "";
    sql += tuple;
  }
  sql += fmt::format(" ON CONFLICT({}) DO {}", fmt::join(keys, ", "),
                     updates.empty() ? std::string("NOTHING") : updates);
  std::vector<RowValue> values;
  values.reserve(rows.size() * (first.size() + (mark_copied ? 1 : 0)));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (auto& value : row_values[r])
      values.push_back(std::move(value));
    if (mark_copied) values.push_back(values[values.size() - first.size() + meeting_at]);
  }
  return run_row_statement(conn, table.name, sql, values);
}

ApplyStep<const std::map<std::string, ColumnAffinity, std::less<>>*>
column_affinities(RowApplyContext& context, const SyncTable& table) {
  if (const auto known = context.column_affinities.find(table.name);
      known != context.column_affinities.end())
    return &known->second;
  auto stmt = context.conn.prepare_cached("SELECT name, type FROM pragma_table_info(?1)");
  if (!stmt) return sync_db_failure("read columns", stmt.error());
  if (auto bound = stmt->bind_all(table.name); !bound)
    return sync_db_failure("read columns", bound.error());
  auto& columns = context.column_affinities[std::string(table.name)];
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure("read columns", more.error());
    if (!*more) break;
    columns.emplace(std::string(stmt->column_text(0)), column_affinity(stmt->column_text(1)));
  }
  stmt->reset();
  return &columns;
}

// The digests of a new row's stored values told from what is written, in
// catalogue order; none when a synced column is not written (it takes its
// default) or only SQLite can tell what it keeps.
std::optional<std::vector<FieldDigest>>
stored_digests(const SyncTable& table,
               const std::map<std::string, ColumnAffinity, std::less<>>& affinities,
               const std::vector<ColumnPair>& pairs, const std::vector<RowValue>& values) {
  std::vector<FieldDigest> digests;
  digests.reserve(table.synced_columns.size());
  for (const auto column : table.synced_columns) {
    const auto pair =
        std::ranges::find_if(pairs, [&](const ColumnPair& p) { return p.column == column; });
    const auto affinity = affinities.find(column);
    if (pair == pairs.end() || affinity == affinities.end()) return std::nullopt;
    auto stored = stored_json(table, column, affinity->second,
                              values[static_cast<std::size_t>(pair - pairs.begin())]);
    if (!stored) return std::nullopt;
    digests.push_back(field_digest(*stored));
  }
  return digests;
}

// Fills in the digests still missing by reading those rows back, one
// statement per batch, digesting on several threads; a row not stored stays
// without.
ApplyStep<void> read_back_digests(database::Connection& conn, const SyncTable& table,
                                  const std::vector<std::string>& keys,
                                  std::vector<std::optional<std::vector<FieldDigest>>>& digests) {
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (!digests[i]) unknown.push_back(keys[i]);
  if (unknown.empty()) return {};
  std::unordered_map<std::string, std::vector<nlohmann::json>> stored;
  for (std::size_t at = 0; at < unknown.size(); at += kBatchRows) {
    VORMA_ASSIGN_OR_RETURN(
        auto read, read_stored_rows_by_id(
                       conn, table,
                       std::span(unknown).subspan(at, std::min(kBatchRows, unknown.size() - at))));
    stored.merge(read);
  }
  run_in_pieces(keys.size(), kDigestRowsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      if (!digests[i])
        if (const auto found = stored.find(keys[i]); found != stored.end())
          digests[i] = digests_of(found->second);
  });
  return {};
}

// The row's state after its write, as stored: what row_state_after and
// encode_sync_row make of a new row, made without the state's map. The
// winners come in ascending column order, the presence's clock key before
// any column; a run of fields of one clock formats it once.
EncodedSyncRow new_row_state(const NewRowBatch::Row& row, std::vector<FieldDigest> digests) {
  std::vector<std::pair<std::string_view, std::string>> clocks;
  clocks.reserve(row.winners.size() + 1);
  if (row.presence_change)
    clocks.emplace_back(kPresentClock, vorma::sync::format_hlc(*row.presence_change));
  const Hlc* last = nullptr;
  for (const auto& winner : row.winners) {
    if (last && winner.clock == *last)
      clocks.emplace_back(winner.column, clocks.back().second);
    else
      clocks.emplace_back(winner.column, vorma::sync::format_hlc(winner.clock));
    last = &winner.clock;
  }
  // Kept as encode_sync_row keeps a state's map, should a column sort first.
  if (!std::ranges::is_sorted(clocks, {}, &std::pair<std::string_view, std::string>::first))
    std::ranges::sort(clocks, {}, &std::pair<std::string_view, std::string>::first);
  return encode_sync_row(row.key, digests, clocks);
}

// The values, stored digests and stored states of rows [begin, end).
void convert_rows(const SyncTable& table,
                  const std::map<std::string, ColumnAffinity, std::less<>>& affinities,
                  NewRowBatch::Row* rows, std::vector<RowValue>* values,
                  std::optional<std::vector<FieldDigest>>* digests,
                  std::optional<EncodedSyncRow>* encoded, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    fill_pair_values(table, rows[i].pairs, values[i]);
    digests[i] = stored_digests(table, affinities, rows[i].pairs, values[i]);
    if (digests[i]) encoded[i] = new_row_state(rows[i], *digests[i]);
  }
}

// Hands the rows held since the last hand-off to a worker, once there are
// enough of them: their conversion is pure work, done while the merge goes
// on. `all`, at a flush, hands on the rest too, unless nothing else is under
// way (the inserts wait for it at once).
ApplyStep<void> convert_held_rows(RowApplyContext& context, bool all) {
  NewRowBatch& batch = *context.new_rows;
  const std::size_t begin = batch.converted, end = batch.rows.size();
  if (end == begin || (!all && end - begin < kDigestRowsPerThread)) return {};
  VORMA_ASSIGN_OR_RETURN(const auto* affinities, column_affinities(context, *batch.table));
  batch.converted = end;
  auto convert = [table = batch.table, affinities, rows = batch.rows.data(),
                  values = batch.values.data(), digests = batch.digests.data(),
                  encoded = batch.encoded.data(), begin, end] {
    convert_rows(*table, *affinities, rows, values, digests, encoded, begin, end);
  };
  if (all && batch.converting.empty()) {
    convert();
    return {};
  }
  try {
    batch.converting.push_back({end, std::async(std::launch::async, convert)});
  } catch (const std::system_error&) {
    convert(); // no thread to be had: done here
  }
  return {};
}

} // namespace

void start_new_row_batches(RowApplyContext& context) {
  if (!context.new_rows) context.new_rows = std::make_shared<NewRowBatch>();
  NewRowBatch& batch = *context.new_rows;
  if (batch.rows.capacity() >= kHeldRows) return;
  batch.rows.reserve(kHeldRows);
  batch.values.resize(kHeldRows);
  batch.digests.resize(kHeldRows);
  batch.encoded.resize(kHeldRows);
}

ApplyStep<void> flush_new_rows(RowApplyContext& context) {
  if (!context.new_rows || context.new_rows->rows.empty()) return {};
  // The statements' values (embeddings decoded from their text, among
  // others) and the digests of what they store are pure work, made on
  // workers as the rows came in; the last few rows here. A line whose stored
  // values only SQLite can tell is read back after it is written.
  VORMA_TRY(convert_held_rows(context, /*all=*/true));
  NewRowBatch& batch = *context.new_rows;
  // However the write ends, the batch is emptied for the next rows and
  // keeps its room (its rows' values and states are not made again).
  struct Emptied {
    NewRowBatch& batch;
    ~Emptied() { batch.clear(); }
  } const emptied{batch};
  auto& conn = context.conn;
  const SyncTable& table = *batch.table;
  const std::span<NewRowBatch::Row> rows(batch.rows);
  // Sized for a whole batch at its start; workers may still be writing them.
  auto& values = batch.values;
  auto& digests = batch.digests;
  // The rows are inserted in order as their conversions end.
  std::size_t waited = 0;
  auto converted_up_to = [&](std::size_t end) {
    while (waited < batch.converting.size() &&
           (waited == 0 ? 0 : batch.converting[waited - 1].end) < end)
      batch.converting[waited++].done.get();
  };
  // The run of new lines is indexed in one pass once it ends.
  if (table.name == "segment") VORMA_TRY(defer_line_index(conn, context.line_index));
  // The meetings whose attribution each statement of kBatchRows lines owes
  // again, told from the texts the lines are written with; one whose lines'
  // meetings are not all texts asks the stored lines.
  struct OwedAttribution {
    std::vector<std::string> meetings;
    bool ask_lines = false;
  };
  std::vector<OwedAttribution> owed(
      table.name == "segment" ? (rows.size() + kBatchRows - 1) / kBatchRows : 0);
  auto note_meetings = [&](std::size_t begin, std::size_t end) {
    if (owed.empty()) return;
    const auto& columns = rows[begin].pairs;
    const auto owner = std::ranges::find_if(columns, [&](const ColumnPair& p) {
      return table.owner_column && p.column == *table.owner_column;
    });
    for (std::size_t i = begin; i < end; ++i) {
      auto& chunk = owed[i / kBatchRows];
      const auto* text = owner != columns.end()
                             ? std::get_if<std::string>(
                                   &values[i][static_cast<std::size_t>(owner - columns.begin())])
                             : nullptr;
      if (!text)
        chunk.ask_lines = true;
      else if (std::ranges::find(chunk.meetings, *text) == chunk.meetings.end())
        chunk.meetings.push_back(*text);
    }
  };
  for (std::size_t begin = 0; begin < rows.size();) {
    std::size_t end = begin + 1;
    while (end < rows.size() && end - begin < kRowsPerInsert &&
           same_columns(rows[end].pairs, rows[begin].pairs))
      ++end;
    converted_up_to(end);
    note_meetings(begin, end);
    VORMA_TRY(insert_rows(conn, table, rows.subspan(begin, end - begin),
                          std::span(values).subspan(begin, end - begin)));
    begin = end;
  }
  converted_up_to(rows.size());
  batch.converting.clear();
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto& row : rows)
    keys.push_back(row.key);
  VORMA_TRY(read_back_digests(conn, table, keys, digests));
  // The states of the rows read back, on several threads.
  auto& encoded = batch.encoded;
  std::vector<std::size_t> read_back;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!encoded[i] && digests[i]) read_back.push_back(i);
  run_in_pieces(read_back.size(), kDigestRowsPerThread, [&](std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; ++at) {
      const std::size_t i = read_back[at];
      encoded[i] = new_row_state(rows[i], *digests[i]);
    }
  });
  std::vector<EncodedSyncRow> states;
  states.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (encoded[i]) states.push_back(std::move(*encoded[i]));
  VORMA_TRY(write_encoded_sync_rows(conn, table.name, states));
  for (std::size_t chunk = 0; chunk < owed.size(); ++chunk) {
    const std::size_t at = chunk * kBatchRows;
    if (owed[chunk].ask_lines)
      VORMA_TRY(owe_attribution_for_lines(
          conn, std::span(keys).subspan(at, std::min(kBatchRows, keys.size() - at))));
    else
      VORMA_TRY(owe_attribution_for_meetings(conn, owed[chunk].meetings));
  }
  return {};
}

ApplyStep<void> stop_new_row_batches(RowApplyContext& context) {
  VORMA_TRY(flush_new_rows(context));
  VORMA_TRY(index_deferred_lines(context.conn, context.line_index));
  context.new_rows.reset();
  return {};
}

ApplyStep<Hlc> read_incoming_clock(std::uint64_t now_ms, std::string_view text) {
  auto parsed = vorma::sync::parse_hlc(text);
  if (!parsed) return std::unexpected(std::string(kBadClock));
  return vorma::sync::cap_received_hlc(*parsed, now_ms);
}

std::vector<IncomingField> winning_fields(std::vector<IncomingField> fields,
                                          const StoredClocks& clocks) {
  std::erase_if(fields, [&](const IncomingField& field) {
    return !clock_beats(field.clock, stored_clock(clocks, field.column));
  });
  return fields;
}

std::optional<Hlc> latest_clock(const std::vector<IncomingField>& fields) {
  std::optional<Hlc> latest;
  for (const auto& field : fields)
    if (!latest || field.clock >= *latest) latest = field.clock;
  return latest;
}

std::optional<Hlc> newer_presence(const std::optional<Hlc>& presence, const StoredClocks& clocks) {
  if (presence && clock_beats(*presence, stored_clock(clocks, kPresentClock))) return presence;
  return std::nullopt;
}

bool keep_local_deletion(const SyncTable& table, const std::optional<Hlc>& presence,
                         const StoredClocks& clocks) {
  if (!table.owner_column) return false;
  if (!table.is_link() || !presence) return true;
  return !clock_beats(*presence, stored_clock(clocks, kPresentClock));
}

ApplyStep<const std::set<std::string, std::less<>>*> not_null_columns(RowApplyContext& context,
                                                                      const SyncTable& table) {
  if (const auto known = context.not_null_columns.find(table.name);
      known != context.not_null_columns.end())
    return &known->second;
  auto stmt = context.conn.prepare_cached(
      "SELECT name FROM pragma_table_info(?1) WHERE \"notnull\" ORDER BY cid");
  if (!stmt) return sync_db_failure("read columns", stmt.error());
  if (auto bound = stmt->bind_all(table.name); !bound)
    return sync_db_failure("read columns", bound.error());
  auto names = database::collect_first_texts(*stmt);
  if (!names) return sync_db_failure("read columns", names.error());
  auto& columns = context.not_null_columns[std::string(table.name)];
  columns.insert(names->begin(), names->end());
  return &columns;
}

// A null that the value rules let through for a column stored NOT NULL here
// would fail the row's write, and the change set with it, on every retry until
// it is set aside. Only that field is refused; the row's other fields apply.
ApplyStep<void> refuse_null_for_not_null(RowApplyContext& context, const SyncTable& table,
                                         std::vector<IncomingField>& fields) {
  VORMA_ASSIGN_OR_RETURN(const auto* not_null, not_null_columns(context, table));
  std::erase_if(fields, [&](const IncomingField& field) {
    if (!field.value.is_null() || !not_null->contains(field.column)) return false;
    vorma::log::warn(kTarget, "sync: refused a bad {}.{}", table.name, field.column);
    return true;
  });
  return {};
}

ApplyStep<bool> apply_row_change(RowApplyContext& context, const SyncTable& table, RowChange& row) {
  auto& conn = context.conn;
  // A line known to be new is neither stored nor recorded nor held back;
  // only its first row is.
  const bool fresh = table.name == "segment" && context.fresh_lines.erase(row.pk) > 0;
  // What follows reads this row and other tables as stored: lines held back
  // for another table, or this very line, are written first.
  if (context.new_rows && !context.new_rows->rows.empty() &&
      (context.new_rows->table != &table || (!fresh && context.new_rows->keys.contains(row.pk))))
    VORMA_TRY(flush_new_rows(context));
  // Batched lines not yet in the full-text indexes stay untouched: the run
  // of new lines ends with the first row of another table.
  if (table.name != "segment") VORMA_TRY(index_deferred_lines(conn, context.line_index));
  if (table.name == "tag") {
    VORMA_ASSIGN_OR_RETURN(auto resolved, resolve_alias(conn, "tag", row.pk));
    if (resolved != row.pk) return false; // merged into a local tag of the same name
  }
  // A row whose meetings follow from its stored row is probed once for both;
  // nothing below writes before the probe is used again.
  std::optional<StoredRowProbe> stored;
  const bool probed = touches_through_stored_row(table);
  if (probed && !fresh) {
    VORMA_ASSIGN_OR_RETURN(stored, probe_stored_row(conn, table, row.pk));
  }
  VORMA_ASSIGN_OR_RETURN(const bool gone_here,
                         deleted_here(context, row, probed ? &stored : nullptr));
  if (gone_here) return false;

  VORMA_ASSIGN_OR_RETURN(const std::string key, local_key(conn, table, row));
  bool take = false;
  if (fresh) {
    VORMA_ASSIGN_OR_RETURN(take, gives_values_up(context, table, row));
  }
  VORMA_ASSIGN_OR_RETURN(
      auto fields,
      incoming_fields(conn, table, take ? std::move(row.fields) : row.fields, context.now_ms));
  VORMA_TRY(refuse_null_for_not_null(context, table, fields));
  std::optional<Hlc> presence;
  if (row.present) {
    VORMA_ASSIGN_OR_RETURN(auto clock, read_incoming_clock(context.now_ms, *row.present));
    presence = clock;
  }

  // Not a link row when probed, so its local key is the received one.
  if (!probed && !fresh) {
    VORMA_ASSIGN_OR_RETURN(stored, probe_stored_row(conn, table, key));
  }
  std::optional<SyncRowState> recorded;
  if (!fresh) {
    VORMA_ASSIGN_OR_RETURN(recorded, read_sync_row(conn, table.name, key));
  }
  SyncRowState old_state;
  if (recorded) {
    if (!stored && keep_local_deletion(table, presence, recorded->clocks)) return false;
    if (stored) old_state = std::move(*recorded); // a row deleted here starts afresh
  }
  const bool new_row = !stored;

  if (new_row && table.is_link() && !row.present) presence = latest_clock(fields);
  const auto presence_change = newer_presence(presence, old_state.clocks);
  auto winners = winning_fields(std::move(fields), old_state.clocks);
  if (!new_row && !presence_change && winners.empty()) return false;

  // The values move on to the statement; the winners keep their columns and clocks.
  std::vector<ColumnPair> pairs;
  pairs.reserve(winners.size() + 2);
  for (auto& winner : winners)
    pairs.push_back({winner.column, std::move(winner.value)});
  const auto key_names = vorma::sync::key_column_names(table);
  if (new_row) {
    auto key_values = key_where(table, key).second;
    for (std::size_t i = 0; i < key_names.size() && i < key_values.size(); ++i)
      if (!has_pair(pairs, key_names[i])) pairs.push_back({key_names[i], std::move(key_values[i])});
    for (const auto column : table.synced_columns) {
      if (has_pair(pairs, column) || vorma::sync::is_optional_column(table.name, column)) continue;
      vorma::log::warn(kTarget, "sync: apply_partial_new_row tbl={}", table.name);
      VORMA_TRY(count_partial_rows(conn, context.now_ms, 1));
      return false;
    }
  } else {
    std::erase_if(pairs, [&](const ColumnPair& p) {
      return std::ranges::find(key_names, p.column) != key_names.end();
    });
  }

  VORMA_ASSIGN_OR_RETURN(const bool waits, missing_parent(context, table, pairs));
  // Never so for a line that gave its values up (its parents were found
  // here); parked, it would lose them.
  if (waits && take)
    return std::unexpected(std::string("sync: a new line's parent went while it was merged"));
  if (waits) return true;

  if (table.name == "tag") {
    const auto name =
        std::ranges::find_if(pairs, [](const ColumnPair& p) { return p.column == "name"; });
    if (name != pairs.end() && name->value.is_string()) {
      VORMA_ASSIGN_OR_RETURN(
          const auto merged,
          merge_tag_by_name(conn, key, name->value.get<std::string>(), !new_row));
      if (merged == TagMerge::Aliased) return false;
      if (merged == TagMerge::NameTaken) {
        // The local tag keeps its name; the row's other fields still apply.
        pairs.erase(name);
        std::erase_if(winners, [](const IncomingField& w) { return w.column == "name"; });
      }
    }
  }

  if (new_row && holds_back(context, table)) {
    NewRowBatch& batch = *context.new_rows;
    batch.table = &table;
    batch.rows.push_back({.key = key,
                          .pairs = std::move(pairs),
                          .winners = std::move(winners),
                          .presence_change = presence_change});
    // The rows never move: their room is reserved for a whole batch.
    batch.keys.insert(batch.rows.back().key);
    if (batch.rows.size() >= kHeldRows) {
      VORMA_TRY(flush_new_rows(context));
    } else {
      VORMA_TRY(convert_held_rows(context, /*all=*/false));
    }
    return false;
  }
  // A line written at once indexes itself, and an update takes the old text
  // out of the indexes: the lines batched before it are indexed first.
  VORMA_TRY(index_deferred_lines(conn, context.line_index));
  if (new_row) {
    VORMA_TRY(insert_row(conn, table, std::move(pairs)));
  } else {
    VORMA_TRY(update_row(conn, table, key, std::move(pairs)));
  }
  VORMA_TRY(record_row_state(conn, table, key, old_state, winners, presence_change, new_row));

  if (new_row) {
    VORMA_TRY(record_copy(context, table, row, key));
  } else if (table.name == "meeting" && std::ranges::any_of(winners, [](const IncomingField& w) {
               return w.column == "sourceLocks";
             })) {
    VORMA_TRY(owe_lock_hint(conn, key));
  }
  return false;
}

} // namespace vorma::app::sync
