/*
 * Reads rows of synced tables as JSON values and works out which fields to send by comparing them
 * with the digests and clocks kept in sync_row. The read functions differ only in the clause they
 * hand to read_table_rows. For the diff, each value is serialised once, and that text serves both
 * its digest and the message. Changed fields are stamped from the clock in the context, and the
 * new state is saved just before the row is returned. From then on the row counts as sent, so a
 * later diff without the full flag leaves out what has not changed.
 */
#include "app/sync/gather/row_diff.h"

#include <cstring>
#include <map>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::SyncTable;

// Result column i is table.synced_columns[i]; values, texts, digests and the diff's indexes all
// rely on this order. The clause is pasted in unchanged, so row keys and ids belong in its
// parameters.
std::string select_sql(const SyncTable& table, std::string_view clause) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < table.synced_columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += table.synced_columns[i];
  }
  sql += " FROM ";
  sql += table.name;
  sql += " WHERE ";
  sql += clause;
  return sql;
}

std::string read_failure(const SyncTable& table, std::string_view cause) {
  return "sync: read " + std::string(table.name) + " failed: " + std::string(cause);
}

std::string text_or_empty(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Must give the same text as key_sql, which is compared with the keys in sync_changed_row. A key
// column that is absent or not text counts as empty, but the '|' stays: an empty first part and
// "t1" give "|t1".
std::string key_text(const SyncTable& table, const std::vector<nlohmann::json>& values) {
  if (!table.key_columns) {
    auto id = table.column_index("id");
    return id ? text_or_empty(values[*id]) : std::string();
  }
  auto first = table.column_index(table.key_columns->first);
  auto second = table.column_index(table.key_columns->second);
  return (first ? text_or_empty(values[*first]) : std::string()) + "|" +
         (second ? text_or_empty(values[*second]) : std::string());
}

// A redacted line travels without its words: what it said stays on this device.
void blank_if_redacted(const SyncTable& table, std::vector<nlohmann::json>& values) {
  if (table.name != "segment") return;
  auto redacted = table.column_index("redacted");
  if (!redacted || !values[*redacted].is_number_integer()) return;
  // The blanks go in before digests are taken, so a line redacted after it was sent no longer
  // matches its saved digests, and the blank values travel as a change.
  if (values[*redacted].get<std::int64_t>() == 0) return;
  if (auto text = table.column_index("text")) values[*text] = "";
  if (auto words = table.column_index("wordTimings")) values[*words] = nullptr;
  if (auto embedding = table.column_index("embedding")) values[*embedding] = nullptr;
}

// Ticks the engine's clock through the context's reference, so the order of calls decides which
// field gets the later clock.
std::string stamp(GatherContext& context) {
  return vorma::sync::format_hlc(vorma::sync::tick_hlc(context.clock, context.now_ms));
}

} // namespace

SyncStep<std::vector<SyncedRow>> read_table_rows(database::Connection& conn, const SyncTable& table,
                                                 std::string_view clause,
                                                 const std::vector<std::string>& params) {
  auto stmt = conn.prepare_cached(select_sql(table, clause));
  if (!stmt) return std::unexpected(read_failure(table, stmt.error().message));
  // The cached statement may have been used before, and SQLite accepts bindings only on a
  // statement that has been reset.
  stmt->reset();
  // SQLite treats an unbound parameter as NULL, so without this check a short list could quietly
  // match no rows.
  if (stmt->parameter_count() != static_cast<int>(params.size()))
    return std::unexpected(read_failure(table, "wrong parameter count"));
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto bound = stmt->bind(static_cast<int>(i) + 1, params[i]); !bound)
      return std::unexpected(read_failure(table, bound.error().message));
  }
  std::vector<SyncedRow> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(read_failure(table, more.error().message));
    if (!*more) break;
    SyncedRow row;
    // Only the address is kept: the table description must outlive the rows.
    row.table = &table;
    row.values.reserve(table.synced_columns.size());
    for (std::size_t i = 0; i < table.synced_columns.size(); ++i) {
      VORMA_ASSIGN_OR_RETURN(
          auto value, column_to_json(table, *stmt, static_cast<int>(i), table.synced_columns[i]));
      row.values.push_back(std::move(value));
    }
    blank_if_redacted(table, row.values);
    row.pk = key_text(table, row.values);
    rows.push_back(std::move(row));
  }
  return rows;
}

SyncStep<std::optional<SyncedRow>> read_row(database::Connection& conn, const SyncTable& table,
                                            std::string_view pk) {
  // The key text is taken apart into a clause and its parameters. A key that matches nothing gives
  // an empty optional, not an error.
  auto [clause, params] = key_where(table, pk);
  VORMA_ASSIGN_OR_RETURN(auto rows, read_table_rows(conn, table, clause, params));
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

namespace {

// The order in which the planner walks a meeting's rows by their parent
// column's index anyway (for lines the index by meeting and start time),
// written out so that reading a meeting's changed rows keeps it: the clocks
// are stamped in this order.
std::string_view child_order(const SyncTable& table) {
  // The rowid settles ties between lines with the same start time, so the order is fixed.
  return table.name == "segment" ? " ORDER BY startTime, rowid" : " ORDER BY rowid";
}

// The key text of a row in SQL, as `key_text` makes it: the id, or the two
// key columns joined by '|' (every key column is TEXT NOT NULL).
std::string key_sql(const SyncTable& table) {
  // Columns carry the table's name because this text goes inside a subquery on sync_changed_row,
  // where a bare name would be looked up in that table first.
  const std::string name(table.name);
  if (!table.key_columns) return name + ".id";
  return fmt::format("{0}.{1} || '|' || {0}.{2}", name, table.key_columns->first,
                     table.key_columns->second);
}

} // namespace

SyncStep<std::vector<SyncedRow>> read_child_rows(database::Connection& conn, const SyncTable& table,
                                                 std::string_view meeting_id) {
  // A table without an owner column cannot be read by meeting, so it gives an empty list and no
  // error.
  if (!table.owner_column) return std::vector<SyncedRow>{};
  return read_table_rows(
      conn, table, std::string(*table.owner_column) + " = ?1" + std::string(child_order(table)),
      {std::string(meeting_id)});
}

SyncStep<std::vector<SyncedRow>> read_changed_child_rows(database::Connection& conn,
                                                         const SyncTable& table,
                                                         std::string_view meeting_id) {
  if (!table.owner_column) return std::vector<SyncedRow>{};
  const std::string clause = fmt::format(
      "{} = ?1 AND EXISTS (SELECT 1 FROM sync_changed_row c WHERE c.tbl = '{}' AND c.pk = {}){}",
      *table.owner_column, table.name, key_sql(table), child_order(table));
  return read_table_rows(conn, table, clause, {std::string(meeting_id)});
}

std::span<const vorma::sync::SyncParent> reference_rules() {
  static constexpr vorma::sync::SyncParent kRules[] = {{"meeting_tag", "tagId", "tag"}};
  return kRules;
}

// Such a null is left out as long as its column has no saved clock. Once a value has been sent,
// clearing it to null changes the digest, and the null is sent.
bool is_optional_null(const SyncTable& table, std::size_t column,
                      const std::vector<nlohmann::json>& values) {
  return column < values.size() && values[column].is_null() &&
         vorma::sync::is_optional_column(table.name, table.synced_columns[column]);
}

SyncStep<std::optional<vorma::sync::RowChange>>
diff_row(database::Connection& conn, GatherContext& context, const SyncedRow& row, bool full) {
  VORMA_ASSIGN_OR_RETURN(auto written, diff_written_row(conn, context, row, full));
  if (!written) return std::nullopt;
  return std::move(written->row);
}

// Entry i of both lists belongs to column i. The digest is taken from the compact JSON text, so
// two values that serialise alike count as unchanged.
RowTexts row_texts(const SyncedRow& row) {
  RowTexts made;
  made.texts.reserve(row.values.size());
  made.hashes.reserve(row.values.size());
  for (const auto& value : row.values) {
    made.texts.push_back(vorma::sync::compact_json(value));
    made.hashes.push_back(text_digest(made.texts.back()));
  }
  return made;
}

namespace {

// Whether `sync_row` holds, for every synced column, the digest the row
// has now, with clocks that read without fail: the diff then finds no field
// changed, and without the full flag sends nothing and writes nothing, so
// its clocks need not be taken apart.
SyncStep<bool> stored_digests_match(database::Connection& conn, const SyncTable& table,
                                    std::string_view pk, const std::vector<FieldDigest>& hashes) {
  auto stmt = conn.prepare_cached("SELECT hashes, clocks FROM sync_row WHERE tbl = ?1 AND pk = ?2");
  if (!stmt) return std::unexpected(sync_db_error("read sync_row", stmt.error().message));
  if (auto bound = stmt->bind_all(table.name, pk); !bound)
    return std::unexpected(sync_db_error("read sync_row", bound.error().message));
  auto found = stmt->step();
  if (!found) return std::unexpected(sync_db_error("read sync_row", found.error().message));
  // No saved state means a first send, which the caller handles after its full read.
  if (!*found) return false;
  const auto stored = stmt->column_blob(0);
  const std::size_t width = table.synced_columns.size();
  // Clocks in another form are left to the full read, which refuses bad ones.
  bool same = clocks_read_plainly(stmt->column_text(1)) && hashes.size() >= width &&
              stored.size() >= width * sizeof(FieldDigest);
  // When the blob holds fewer digests than there are columns, same is already false, so the loop
  // never reads past its end. Digest i starts at byte i * sizeof(FieldDigest).
  for (std::size_t i = 0; same && i < width; ++i)
    same = std::memcmp(stored.data() + i * sizeof(FieldDigest), hashes[i].data(),
                       sizeof(FieldDigest)) == 0;
  // The reset must follow the comparison, since it ends the validity of SQLite's column memory.
  // Leaving it out would keep the read open on this row.
  stmt->reset();
  return same;
}

} // namespace

SyncStep<std::optional<vorma::sync::WrittenRow>> diff_written_row(database::Connection& conn,
                                                                  GatherContext& context,
                                                                  const SyncedRow& row, bool full) {
  return diff_written_row(conn, context, row, full, row_texts(row));
}

// The texts and digests must come from row_texts on this same row: they go into the message and
// into sync_row without being checked against the values. An empty result means nothing to send or
// a field too large, and in both cases sync_row is left as it was.
SyncStep<std::optional<vorma::sync::WrittenRow>> diff_written_row(database::Connection& conn,
                                                                  GatherContext& context,
                                                                  const SyncedRow& row, bool full,
                                                                  RowTexts made) {
  const SyncTable& table = *row.table;
  const std::size_t width = table.synced_columns.size();
  std::vector<std::string> texts = std::move(made.texts);
  std::vector<FieldDigest> hashes = std::move(made.hashes);

  // A full send goes out even if nothing has changed, so the shortcut does not apply to it.
  if (!full) {
    VORMA_ASSIGN_OR_RETURN(const bool same, stored_digests_match(conn, table, row.pk, hashes));
    if (same) return std::nullopt;
  }
  VORMA_ASSIGN_OR_RETURN(auto stored, read_sync_row(conn, table.name, row.pk));

  // Column index -> the clock it travels with.
  std::map<std::size_t, std::string> sent;
  std::optional<std::string> present;
  std::map<std::string, std::string> clocks;
  if (!stored) {
    // One tick serves the whole first send, so its fields share a clock; later changes get a tick
    // for each field.
    const std::string clock = stamp(context);
    for (std::size_t i = 0; i < width; ++i)
      if (!is_optional_null(table, i, row.values)) sent[i] = clock;
    if (table.is_link()) present = clock;
  } else {
    const SyncRowState& state = *stored;
    for (std::size_t i = 0; i < width; ++i) {
      auto known = state.clocks.find(std::string(table.synced_columns[i]));
      const bool clocked = known != state.clocks.end();
      // A null that was never sent stays out even of a full send.
      if (!clocked && is_optional_null(table, i, row.values)) continue;
      // A column beyond the saved digests counts as changed: with five saved and six columns,
      // index 5 gets a new clock.
      const bool unchanged = i < state.hashes.size() && state.hashes[i] == hashes[i];
      // If A is unchanged and B was edited, a plain diff sends only B with a new clock. A full one
      // also sends A, but with its saved clock, so that resending does not make it look newer.
      if (!unchanged)
        sent[i] = stamp(context);
      else if (full)
        sent[i] = clocked ? known->second : stamp(context);
    }
    // For a row already known, the presence clock travels only in a full send; an ordinary edit
    // leaves it out.
    if (full && table.is_link()) {
      auto known = state.clocks.find(std::string(kPresentClock));
      present = known != state.clocks.end() ? known->second : stamp(context);
    }
    // Starting from the saved clocks lets columns that are not sent keep theirs when the state is
    // rewritten below.
    clocks = state.clocks;
  }
  // Still possible after the shortcut has failed, for example when the digests match but the
  // clocks are stored in another form.
  if (sent.empty() && !present) return std::nullopt;

  vorma::sync::RowChange change;
  change.tbl = table.name;
  change.pk = row.pk;
  change.present = present;
  // The list is shared with rows diffed earlier, so growth is what matters here, not whether it is
  // empty.
  const std::size_t oversize_before = context.oversize.size();
  for (const auto& [i, clock] : sent) {
    const std::string column(table.synced_columns[i]);
    auto field = field_value_or_oversize(context, table.name, row.pk, column, row.values[i], clock);
    if (field) change.fields.emplace(column, std::move(*field));
  }
  // One field too large holds back the whole row. The loop has run to its end so that each such
  // field is listed, and returning before sync_row is written keeps the changes pending for the
  // next diff.
  if (context.oversize.size() != oversize_before) return std::nullopt;

  std::vector<vorma::sync::WrittenField> written;
  written.reserve(change.fields.size());
  // Fields are ordered by name but texts by column index, so the name is looked up again; it came
  // from synced_columns and is therefore found.
  for (const auto& [column, field] : change.fields)
    written.push_back({column, texts[*table.column_index(column)], field.hlc});
  std::string text = vorma::sync::write_row_text(change.tbl, change.pk, written, change.present);

  for (const auto& [i, clock] : sent)
    clocks[std::string(table.synced_columns[i])] = clock;
  if (present) clocks[std::string(kPresentClock)] = *present;
  // Digests are saved for unsent columns too. Those are either unchanged or nulls without a clock,
  // so no edit is lost: a null filled in later differs from its saved digest and is sent.
  VORMA_TRY(write_sync_row(conn, table.name, row.pk,
                           SyncRowState{.hashes = std::move(hashes), .clocks = std::move(clocks)}));
  return vorma::sync::WrittenRow{.row = std::move(change), .text = std::move(text)};
}

} // namespace vorma::app::sync
