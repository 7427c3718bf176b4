/*
 * Finds which line keys in a change set this library has no trace of. find_fresh_lines starts with
 * every received key counted as fresh; drop_found then strikes out those a query returns, first
 * from the stored lines, then from their sync states. What is left is in neither table.
 */
#include "app/sync/apply/fresh_lines.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "app/database/connection.h"
#include "app/database/row_helpers.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {
namespace {

// Keys per statement: far below SQLite's limit on parameters.
constexpr std::size_t kKeysPerRead = 256;

// Drops from `fresh` the keys of `keys` that `sql` (with the keys bound
// from ?1 on) finds.
ApplyStep<void> drop_found(database::Connection& conn, const std::string& sql,
                           std::span<const std::string_view> keys,
                           std::unordered_set<std::string_view>& fresh) {
  constexpr std::string_view step = "read segment";
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  // A cached statement may still be mid-run after an earlier failure, and SQLite refuses to bind
  // to one until it is reset.
  stmt->reset();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (auto bound = stmt->bind(static_cast<int>(i) + 1, database::BorrowedText{keys[i]}); !bound)
      return sync_db_failure(step, bound.error());
  for (;;) {
    auto found = stmt->step();
    if (!found) return sync_db_failure(step, found.error());
    if (!*found) break;
    fresh.erase(stmt->column_text(0));
  }
  stmt->reset();
  return {};
}

} // namespace

ApplyStep<std::unordered_set<std::string_view>>
find_fresh_lines(database::Connection& conn, const vorma::sync::Changeset& changeset) {
  std::vector<std::string_view> keys;
  for (const auto* list : {&changeset.refs, &changeset.rows})
    for (const auto& row : *list)
      if (row.tbl == "segment") keys.push_back(row.pk);
  // Repeated keys collapse here but stay in `keys`, which only repeats them in the IN list.
  std::unordered_set<std::string_view> fresh(keys.begin(), keys.end());
  // 600 keys go in parts of 256, 256 and 88; equal parts have the same SQL text, so they can share
  // a cached statement.
  for (std::size_t at = 0; at < keys.size(); at += kKeysPerRead) {
    const auto part = std::span(keys).subspan(at, std::min(kKeysPerRead, keys.size() - at));
    const std::string list = database::numbered_placeholders(part.size());
    VORMA_TRY(drop_found(conn, "SELECT id FROM segment WHERE id IN (" + list + ")", part, fresh));
    VORMA_TRY(drop_found(conn,
                         "SELECT pk FROM sync_row WHERE tbl = 'segment' AND pk IN (" + list + ")",
                         part, fresh));
  }
  return fresh;
}

} // namespace vorma::app::sync
