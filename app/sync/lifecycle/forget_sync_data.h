// What this computer forgets of its sync bookkeeping when it leaves a group
// (or the server says the group is gone): the queues, the owed items and
// every sync_state key but the clock, the staged phone imports' keys and the
// 'full:' notes. Its own synced meetings and dictations that still exist are
// noted 'full:' first, so a later group gets them whole. The library and the
// row clocks (sync_row, sync_alias) stay.
//
//   auto tx = conn.begin();
//   VORMA_TRY(forget_sync_data(conn, own_id_hex));
//   commit_transaction(*tx);
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// Inside the caller's transaction; the first failure names its step ("sync:
// note what to send in full failed: …", "forget own meetings", "forget own
// dictations", "forget sync data", "forget sync state").
std::expected<void, std::string> forget_sync_data(database::Connection& conn,
                                                  std::string_view own_id_hex);

} // namespace vorma::app::sync
