// The sync engine's small durable facts: text pairs in the library's
// `sync_state` table. Each call runs one statement on the connection it is
// given, takes no lock of its own and opens no transaction, so it joins the
// caller's transaction when there is one.
//
//   auto value = read_sync_state(writer.connection(), "joining");   // none: no row
//   VORMA_TRY(write_sync_state(writer.connection(), "joining", "1"));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::sync {

// The value of `key`; none when no row exists ("sync: read sync_state failed: …").
std::expected<std::optional<std::string>, std::string> read_sync_state(database::Connection& conn,
                                                                       std::string_view key);

// Sets `key` to `value`, replacing an earlier value ("sync: write sync_state failed: …").
std::expected<void, std::string> write_sync_state(database::Connection& conn, std::string_view key,
                                                  std::string_view value);

// Records a problem under `key` (already "problem:" + kind) with its message,
// and `key` + ":at" with the time in Unix seconds, in one statement
// ("sync: record problem failed: …").
std::expected<void, std::string> record_problem(database::Connection& conn, std::string_view key,
                                                std::string_view message, std::uint64_t now_ms);

// Whether the roster flow stopped sync ('stopped' exists), read under the writer.
std::expected<bool, std::string> is_stopped(database::DbPool& db);

} // namespace vorma::app::sync
