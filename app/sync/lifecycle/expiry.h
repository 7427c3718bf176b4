// Old sync data goes at every tick: problems and "added" notices after 7
// days, received messages and failed outgoing entries after 30 (recorded as
// the problem "Dropped changes that couldn't sync for 30 days"), the ledger
// of applied messages after 90, and staged phone recordings after 30.
//
//   auto writer = engine.db->lock_writer();
//   VORMA_TRY(expire_old_sync_data(engine, writer->connection(), now_ms));
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

inline constexpr std::uint64_t kWeekMs = 604'800'000;
inline constexpr std::uint64_t kThirtyDaysMs = 2'592'000'000;
inline constexpr std::uint64_t kNinetyDaysMs = 7'776'000'000;

// Runs `sql` with its one parameter bound to `seconds`; the rows it changed.
std::expected<std::int64_t, std::string> execute_with_time(database::Connection& conn,
                                                           std::string_view sql, double seconds);

// Under the writer, in order; stops at the first database failure
// ("sync: prune problems failed: …", "prune notices", "expire inbox",
// "expire outbox", "prune ledger", "record problem").
std::expected<void, std::string> expire_old_sync_data(SyncEngine& engine,
                                                      database::Connection& conn,
                                                      std::uint64_t now_ms);

} // namespace vorma::app::sync
