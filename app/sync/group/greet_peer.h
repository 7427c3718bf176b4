// Greeting a desktop that has just joined the group: it gets this desktop's
// profile (and those of the phones this desktop added) and is owed, as full
// snapshots later, every meeting and dictation this desktop created; its
// inviter also owes it what phones and departed devices created.
//
//   auto tx = writer->begin();
//   VORMA_TRY(greet_peer(engine, tx->connection(), roster.records, joiner,
//                        /*inviter=*/true, now_ms));
//   VORMA_TRY(commit_transaction(*tx));
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/roster/record.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// Queues the profile messages to `peer` and records what it is owed, inside
// the caller's transaction; never commits. Errors: the profile read's,
// "sync: read sent meetings failed: …", "sync: read sent dictations failed:
// …", "sync: read marks failed: …", the outbox's and the owed stores' texts.
std::expected<void, std::string> greet_peer(SyncEngine& engine, database::Connection& conn,
                                            std::span<const vorma::sync::RosterRecord> chain,
                                            const vorma::sync::DeviceId& peer, bool inviter,
                                            std::uint64_t now_ms);

// Owes `peer` each meeting; an existing row stays ("sync: store owed meetings failed: …").
std::expected<void, std::string> store_owed_meetings(database::Connection& conn,
                                                     const vorma::sync::DeviceId& peer,
                                                     const std::vector<std::string>& meeting_ids);
// The same for dictations ("sync: store owed dictations failed: …").
std::expected<void, std::string>
store_owed_dictations(database::Connection& conn, const vorma::sync::DeviceId& peer,
                      const std::vector<std::string>& dictation_ids);

// The rows of a query of two text columns, in row order ("sync: {step} failed: …").
std::expected<std::vector<std::pair<std::string, std::string>>, std::string>
read_text_pairs(database::Connection& conn, std::string_view sql, std::string_view step);

} // namespace vorma::app::sync
