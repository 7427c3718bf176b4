/*
 * Holds back the full-text rows of newly inserted lines and writes them together later.
 * defer_line_index notes the largest rowid and inserts a hold row; index_deferred_lines copies the
 * lines above that mark into the indexes, then deletes the hold. The caller's deferral carries the
 * mark between the two calls.
 */
#include "app/sync/apply/line_index_deferral.h"

#include <limits>

#include "app/database/connection.h"
#include "app/database/line_characters.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<void, std::string> defer_line_index(database::Connection& conn,
                                                  LineIndexDeferral& deferral) {
  // A second mark would skip waiting lines: with 40 noted and 41 and 42 added, it would become 42
  // and leave both unindexed.
  if (deferral.after_rowid) return {};
  constexpr std::string_view step = "defer line index";
  auto last =
      database::query_value<std::int64_t>(conn, "SELECT coalesce(max(rowid), 0) FROM segment");
  if (!last) return sync_db_failure(step, last.error());
  const std::int64_t after = last->value_or(0);
  // Past the largest rowid SQLite picks new ones at random: the lines added
  // would no longer be those above `after`.
  if (after == std::numeric_limits<std::int64_t>::max()) return {};
  auto held =
      database::run_statement(conn, "INSERT INTO segment_search_deferral (held) VALUES (1)");
  if (!held) return sync_db_failure(step, held.error());
  // A hold the table did not take leaves the lines to index themselves.
  if (*held == 0) return {};
  // Set only once the hold is in place, since a mark without it would have lines that indexed
  // themselves indexed again.
  deferral.after_rowid = after;
  return {};
}

std::expected<void, std::string> index_deferred_lines(database::Connection& conn,
                                                      LineIndexDeferral& deferral) {
  if (!deferral.after_rowid) return {};
  constexpr std::string_view step = "index deferred lines";
  static const std::string kCharacters = database::index_line_characters_after_sql();
  // The three statements share one mark, bound as ?1.
  for (std::string_view sql : {std::string_view("INSERT INTO segment_fts (rowid, text) SELECT "
                                                "rowid, text FROM segment WHERE rowid > ?1 "
                                                "ORDER BY rowid"),
                               std::string_view("INSERT INTO segment_stem_fts (rowid, text) "
                                                "SELECT rowid, text FROM segment WHERE rowid > "
                                                "?1 ORDER BY rowid"),
                               std::string_view(kCharacters)})
    if (auto indexed = database::run_statement(conn, sql, *deferral.after_rowid); !indexed)
      return sync_db_failure(step, indexed.error());
  if (auto released = database::run_statement(conn, "DELETE FROM segment_search_deferral");
      !released)
    return sync_db_failure(step, released.error());
  // Cleared last, so a failure above keeps the mark, while after success a repeated call does
  // nothing.
  deferral.after_rowid.reset();
  return {};
}

} // namespace vorma::app::sync
