/*
 * Single-statement lookups on a connection the caller lends, plus a check that the caller has a
 * transaction open. The queries separate a failed read, returned as an error naming its step, from
 * a row that is not there, which is an ordinary answer.
 */
#include "app/sync/store/library_reads.h"

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<std::optional<bool>, std::string> meeting_is_ended(database::Connection& conn,
                                                                 std::string_view meeting_id) {
  // The comparison runs in SQL, so a row gives true or false and a missing meeting gives no value.
  auto ended = database::query_value<bool>(conn, "SELECT state = 'ended' FROM meeting WHERE id = ?1",
                                           meeting_id);
  if (!ended) return sync_db_failure("read meeting state", ended.error());
  return *ended;
}

std::expected<std::optional<std::string>, std::string>
meeting_origin(database::Connection& conn, std::string_view meeting_id) {
  auto origin = database::query_value<std::optional<std::string>>(
      conn, "SELECT origin FROM sync_sent WHERE meetingId = ?1", meeting_id);
  if (!origin) return sync_db_failure("queue read origin", origin.error());
  // Two levels of optional: the outer is empty without a row, the inner when the column is NULL.
  // Both reach the caller as none.
  if (!*origin) return std::nullopt;
  return **origin;
}

std::expected<std::optional<std::string>, std::string>
dictation_origin(database::Connection& conn, std::string_view dictation_id) {
  auto origin = database::query_value<std::optional<std::string>>(
      conn, "SELECT origin FROM sync_dictation_sent WHERE dictationId = ?1", dictation_id);
  if (!origin) return sync_db_failure("queue dictations read origin", origin.error());
  if (!*origin) return std::nullopt;
  return **origin;
}

std::expected<bool, std::string> is_meeting_marked(database::Connection& conn,
                                                   std::string_view meeting_id) {
  // The constant 1 carries nothing; whether a row came back is the answer.
  auto marked = database::query_value<std::int64_t>(
      conn, "SELECT 1 FROM sync_dirty WHERE kind = 'meeting' AND id = ?1", meeting_id);
  if (!marked) return sync_db_failure("read marks", marked.error());
  return marked->has_value();
}

std::expected<void, std::string> require_transaction(database::Connection& conn,
                                                     std::string_view step) {
  // Only reports the connection's state; it never begins a transaction itself.
  if (conn.in_transaction()) return {};
  return std::unexpected("sync: " + std::string(step) + " needs an open transaction");
}

} // namespace vorma::app::sync
