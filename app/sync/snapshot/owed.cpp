/*
 * Reads and deletes the rows that record which meetings and dictations a peer is still owed. The
 * public functions supply the SQL and a step name for error texts; `read_ids` runs the queries
 * that return one text column, and `delete_each` runs a delete once per id. Nothing is kept
 * between calls and no transaction is opened here, so grouping several calls into one unit is up
 * to the caller.
 */
#include "app/sync/snapshot/owed.h"

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {
namespace {

// Runs a query and collects its first column as strings the caller owns. `step()` has three
// outcomes: an error, true for a row, false for the end. The list is returned only at the end, so
// a failure halfway gives the error and not a partial list.
template <class... Args>
std::expected<std::vector<std::string>, std::string>
read_ids(database::Connection& conn, std::string_view step, std::string_view sql,
         const Args&... params) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  if (auto bound = stmt->bind_all(params...); !bound) return sync_db_failure(step, bound.error());
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure(step, more.error());
    if (!*more) return ids;
    ids.emplace_back(stmt->column_text(0));
  }
}

// Prepares the statement once and binds it anew for each id. It stops at the first failure without
// undoing the deletes before it. An empty list deletes nothing, and an id with no matching row is
// not an error.
std::expected<void, std::string> delete_each(database::Connection& conn, std::string_view step,
                                             std::string_view sql, std::string_view peer,
                                             const std::vector<std::string>& ids) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  for (const auto& id : ids) {
    if (auto bound = stmt->bind_all(peer, id); !bound) return sync_db_failure(step, bound.error());
    if (auto done = stmt->run(); !done) return sync_db_failure(step, done.error());
  }
  return {};
}

} // namespace

// The left join keeps an owed id whose meeting row is gone, so that a pass can still see it and
// drop it. Such a row has a null start, which SQLite sorts last in descending order. The id
// settles the order of meetings with equal starts.
std::expected<std::vector<std::string>, std::string> read_owed_meetings(database::Connection& conn,
                                                                        std::string_view peer) {
  return read_ids(conn, "read owed meetings",
                  "SELECT o.meetingId FROM sync_owed o LEFT JOIN meeting m ON m.id = o.meetingId "
                  "WHERE o.peer = ?1 ORDER BY m.startedAt DESC, o.meetingId",
                  peer);
}

std::expected<std::vector<std::string>, std::string>
read_owed_dictations(database::Connection& conn, std::string_view peer) {
  return read_ids(
      conn, "read owed dictations",
      "SELECT o.dictationId FROM sync_owed_dictation o LEFT JOIN dictation d "
      "ON d.id = o.dictationId WHERE o.peer = ?1 ORDER BY d.createdAt DESC, o.dictationId",
      peer);
}

// `UNION` removes duplicates, so a peer owed three meetings and two dictations is listed once.
std::expected<std::vector<std::string>, std::string> read_owed_peers(database::Connection& conn) {
  return read_ids(
      conn, "read owed meetings",
      "SELECT peer FROM sync_owed UNION SELECT peer FROM sync_owed_dictation ORDER BY peer");
}

std::expected<void, std::string> clear_owed(database::Connection& conn, std::string_view peer,
                                            const std::vector<std::string>& meeting_ids) {
  return delete_each(conn, "clear owed meetings",
                     "DELETE FROM sync_owed WHERE peer = ?1 AND meetingId = ?2", peer, meeting_ids);
}

std::expected<void, std::string>
clear_owed_dictations(database::Connection& conn, std::string_view peer,
                      const std::vector<std::string>& dictation_ids) {
  return delete_each(conn, "clear owed dictations",
                     "DELETE FROM sync_owed_dictation WHERE peer = ?1 AND dictationId = ?2", peer,
                     dictation_ids);
}

// The two deletes run in turn, and a failure of the first leaves the second table untouched.
std::expected<void, std::string> forget_owed_peer(database::Connection& conn,
                                                  std::string_view peer) {
  for (std::string_view sql : {"DELETE FROM sync_owed WHERE peer = ?1",
                               "DELETE FROM sync_owed_dictation WHERE peer = ?1"}) {
    if (auto done = database::run_statement(conn, sql, peer); !done)
      return sync_db_failure("clear owed meetings", done.error());
  }
  return {};
}

} // namespace vorma::app::sync
