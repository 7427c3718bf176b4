// The meetings and dictations a peer is owed in full (`sync_owed`,
// `sync_owed_dictation`): read newest first and cleared once a snapshot
// sent them or found they will never be sent.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// Newest first by start, then id ("sync: read owed meetings failed: …").
std::expected<std::vector<std::string>, std::string> read_owed_meetings(database::Connection& conn,
                                                                        std::string_view peer);
// Newest first by creation, then id ("sync: read owed dictations failed: …").
std::expected<std::vector<std::string>, std::string>
read_owed_dictations(database::Connection& conn, std::string_view peer);
// Every peer with owed rows of either kind, ascending ("sync: read owed meetings failed: …").
std::expected<std::vector<std::string>, std::string> read_owed_peers(database::Connection& conn);

// ("sync: clear owed meetings failed: …")
std::expected<void, std::string> clear_owed(database::Connection& conn, std::string_view peer,
                                            const std::vector<std::string>& meeting_ids);
// ("sync: clear owed dictations failed: …")
std::expected<void, std::string>
clear_owed_dictations(database::Connection& conn, std::string_view peer,
                      const std::vector<std::string>& dictation_ids);
// Both kinds, for a peer that left ("sync: clear owed meetings failed: …").
std::expected<void, std::string> forget_owed_peer(database::Connection& conn,
                                                  std::string_view peer);

} // namespace vorma::app::sync
