#include "app/sync/apply/stored_row.h"

#include <map>
#include <optional>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_rows.h"

namespace vorma::app::sync {

ApplyStep<std::optional<std::vector<nlohmann::json>>>
read_stored_row(database::Connection& conn, const vorma::sync::SyncTable& table,
                std::string_view key) {
  const std::string step = fmt::format("read {}", table.name);
  // Table and column names come from the catalogue, never from the peer.
  const auto [where, params] = key_where(table, key);
  const std::string sql = fmt::format("SELECT {} FROM {} WHERE {}",
                                      fmt::join(table.synced_columns, ", "), table.name, where);
  VORMA_ASSIGN_OR_RETURN(auto stmt, step_keyed(conn, step, sql, params));
  if (!stmt) return std::nullopt;
  std::vector<nlohmann::json> values;
  values.reserve(table.synced_columns.size());
  for (std::size_t i = 0; i < table.synced_columns.size(); ++i) {
    VORMA_ASSIGN_OR_RETURN(
        auto value, column_to_json(table, *stmt, static_cast<int>(i), table.synced_columns[i]));
    values.push_back(std::move(value));
  }
  return values;
}

namespace {

// "SELECT {owner}, {a blob where none belongs} FROM {table} WHERE {key}".
std::string make_probe_sql(const vorma::sync::SyncTable& table) {
  std::vector<std::string> misplaced;
  for (const auto column : table.synced_columns)
    if (!table.is_blob(column)) misplaced.push_back(fmt::format("typeof({}) = 'blob'", column));
  return fmt::format("SELECT {}, {} FROM {} WHERE {}",
                     table.owner_column ? std::string(*table.owner_column) : "NULL",
                     misplaced.empty() ? "0" : fmt::format("{}", fmt::join(misplaced, " OR ")),
                     table.name, key_where(table, "").first);
}

struct ProbeText {
  std::string sql;
  std::string step;
};

ProbeText make_probe_text(const vorma::sync::SyncTable& table) {
  return {make_probe_sql(table), fmt::format("read {}", table.name)};
}

// Made once for the whole catalogue, as a probe runs for every received
// row; none for a table outside it.
const ProbeText* catalogue_probe_text(const vorma::sync::SyncTable& table) {
  static const auto texts = [] {
    std::map<std::string_view, ProbeText> made;
    for (const auto& each : vorma::sync::sync_tables())
      made.emplace(each.name, make_probe_text(each));
    return made;
  }();
  const auto known = texts.find(table.name);
  return known != texts.end() ? &known->second : nullptr;
}

} // namespace

ApplyStep<std::optional<StoredRowProbe>> probe_stored_row(database::Connection& conn,
                                                          const vorma::sync::SyncTable& table,
                                                          std::string_view key) {
  std::optional<ProbeText> made;
  const ProbeText* known = catalogue_probe_text(table);
  const ProbeText& text = known ? *known : made.emplace(make_probe_text(table));
  // Table and column names come from the catalogue, never from the peer.
  const auto params = key_where(table, key).second;
  VORMA_ASSIGN_OR_RETURN(auto stmt, step_keyed(conn, text.step, text.sql, params));
  if (!stmt) return std::nullopt;
  StoredRowProbe probe;
  if (stmt->column_int64(1) != 0) {
    stmt->reset();
    VORMA_ASSIGN_OR_RETURN(auto values, read_stored_row(conn, table, key));
    if (!values) return std::nullopt;
    const auto index = table.owner_column ? table.column_index(*table.owner_column) : std::nullopt;
    if (index && (*values)[*index].is_string()) probe.owner = (*values)[*index].get<std::string>();
    return probe;
  }
  if (table.owner_column) {
    VORMA_ASSIGN_OR_RETURN(auto owner, column_to_json(table, *stmt, 0, *table.owner_column));
    if (owner.is_string()) probe.owner = owner.get<std::string>();
  }
  stmt->reset();
  return probe;
}

ApplyStep<std::unordered_map<std::string, std::vector<nlohmann::json>>>
read_stored_rows_by_id(database::Connection& conn, const vorma::sync::SyncTable& table,
                       std::span<const std::string> ids) {
  const std::string step = fmt::format("read {}", table.name);
  std::unordered_map<std::string, std::vector<nlohmann::json>> rows;
  if (ids.empty()) return rows;
  std::string placeholders;
  for (std::size_t i = 0; i < ids.size(); ++i)
    placeholders += fmt::format("{}?{}", i ? ", " : "", i + 1);
  // Table and column names come from the catalogue, never from the peer.
  auto stmt = conn.prepare_cached(fmt::format("SELECT id, {} FROM {} WHERE id IN ({})",
                                              fmt::join(table.synced_columns, ", "), table.name,
                                              placeholders));
  if (!stmt) return sync_db_failure(step, stmt.error());
  stmt->reset();
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (auto bound = stmt->bind(static_cast<int>(i + 1), ids[i]); !bound)
      return sync_db_failure(step, bound.error());
  for (;;) {
    auto found = stmt->step();
    if (!found) return sync_db_failure(step, found.error());
    if (!*found) break;
    std::vector<nlohmann::json> values;
    values.reserve(table.synced_columns.size());
    for (std::size_t i = 0; i < table.synced_columns.size(); ++i) {
      VORMA_ASSIGN_OR_RETURN(auto value, column_to_json(table, *stmt, static_cast<int>(i + 1),
                                                        table.synced_columns[i]));
      values.push_back(std::move(value));
    }
    rows.emplace(std::string(stmt->column_text(0)), std::move(values));
  }
  stmt->reset();
  return rows;
}

} // namespace vorma::app::sync
