/*
 * Stores the sync engine's key and value rows through an upsert, so writing a key twice leaves one
 * row. Reading a key with no row succeeds with an empty optional; only a failed statement gives an
 * error, which `sync_db_failure` words with the step's name. `is_stopped` is the one function here
 * that takes the pool's writer itself and then reads through `read_sync_state`.
 */
#include "app/sync/store/sync_state.h"

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<std::optional<std::string>, std::string> read_sync_state(database::Connection& conn,
                                                                       std::string_view key) {
  auto value =
      database::query_value<std::string>(conn, "SELECT v FROM sync_state WHERE k = ?1", key);
  if (!value) return sync_db_failure("read sync_state", value.error());
  // The outer result has been checked, so this hands on the inner optional, still empty when no
  // row matched.
  return std::move(*value);
}

std::expected<void, std::string> write_sync_state(database::Connection& conn, std::string_view key,
                                                  std::string_view value) {
  auto done = database::run_statement(conn,
                                      "INSERT INTO sync_state (k, v) VALUES (?1, ?2)\n"
                                      "ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                                      key, value);
  if (!done) return sync_db_failure("write sync_state", done.error());
  return {};
}

std::expected<void, std::string> record_problem(database::Connection& conn, std::string_view key,
                                                std::string_view message, std::uint64_t now_ms) {
  const std::string at_key = fmt::format("{}:at", key);
  // Seconds as the floating-point number prints (shortest round-trip form).
  const std::string at = fmt::format("{}", static_cast<double>(now_ms) / 1000.0);
  // One statement for both rows: message and time are stored together or not at all.
  auto done = database::run_statement(conn,
                                      "INSERT INTO sync_state (k, v) VALUES (?1, ?2), (?3, ?4) "
                                      "ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                                      key, message, at_key, at);
  if (!done) return sync_db_failure("record problem", done.error());
  return {};
}

std::expected<bool, std::string> is_stopped(database::DbPool& db) {
  auto writer = db.lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  VORMA_ASSIGN_OR_RETURN(auto stopped, read_sync_state(writer->connection(), "stopped"));
  // Only the row's presence counts; its text is ignored.
  return stopped.has_value();
}

} // namespace vorma::app::sync
