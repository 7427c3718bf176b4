/*
 * Keeps the sync clock in one row of sync_state, from which it can be read back.
 */
#include "app/sync/gather/due_items.h"

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<void, std::string> queue_due_items(database::Connection&, std::uint64_t,
                                                 const vorma::sync::DeviceId&) {
  return {};
}

std::expected<void, std::string> store_clock(database::Connection& conn,
                                             const vorma::sync::Hlc& clock) {
  // The upsert needs k to be unique; it lets the first write and later ones share a statement,
  // with the newest value replacing the old.
  auto written = database::run_statement(
      conn, "INSERT INTO sync_state (k, v) VALUES ('hlc', ?1) ON CONFLICT(k) DO UPDATE SET v = excluded.v",
      vorma::sync::format_hlc(clock));
  if (!written) return sync_db_failure("write hlc", written.error());
  return {};
}

} // namespace vorma::app::sync
