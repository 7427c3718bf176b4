// Small reads of the library that the sync steps share: whether a meeting
// has ended, where a meeting or dictation came from, whether a meeting is
// marked, and the guard of steps that must join the caller's transaction.
// Each runs one statement on the connection it is lent.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// None: no such meeting ("sync: read meeting state failed: …").
std::expected<std::optional<bool>, std::string> meeting_is_ended(database::Connection& conn,
                                                                 std::string_view meeting_id);
// The device (32 hex) where it was first offered; none when never offered
// ("sync: queue read origin failed: …", "sync: queue dictations read origin failed: …").
std::expected<std::optional<std::string>, std::string>
meeting_origin(database::Connection& conn, std::string_view meeting_id);
std::expected<std::optional<std::string>, std::string>
dictation_origin(database::Connection& conn, std::string_view dictation_id);
// A 'meeting' mark waits in sync_dirty ("sync: read marks failed: …").
std::expected<bool, std::string> is_meeting_marked(database::Connection& conn,
                                                   std::string_view meeting_id);
// "sync: {step} needs an open transaction" outside one.
std::expected<void, std::string> require_transaction(database::Connection& conn,
                                                     std::string_view step);

} // namespace vorma::app::sync
