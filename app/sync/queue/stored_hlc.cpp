/*
 * Writes the clock's text form to the one 'hlc' row of `sync_state`, replacing what was there
 * without comparing the two, so it is up to the caller never to pass an older clock.
 */
#include "app/sync/queue/stored_hlc.h"

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<void, std::string> write_hlc(database::Connection& conn,
                                           const vorma::sync::Hlc& clock) {
  auto written = database::run_statement(conn,
                                         "INSERT INTO sync_state (k, v) VALUES ('hlc', ?1) ON "
                                         "CONFLICT (k) DO UPDATE SET v = excluded.v",
                                         vorma::sync::format_hlc(clock));
  if (!written) return sync_db_failure("write hlc", written.error());
  return {};
}

} // namespace vorma::app::sync
