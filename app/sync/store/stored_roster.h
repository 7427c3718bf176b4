// The group's signed roster as this device stores it: the group id under
// 'group' and the chain under 'roster' (each record as a 32-bit big-endian
// length and its bytes, the whole in standard Base64). Reading checks the
// whole chain and that it belongs to the stored group.
//
//   StoredRoster stored = load_roster(db);            // takes the writer
//   if (!stored) return fail(stored.error());          // "sync: stored roster invalid: …"
//   if (!*stored) return not_in_a_group();
//   auto members = vorma::sync::active_members((*stored)->records);
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "vorma-sync-core/roster/stored.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::sync {

// The stored roster on `conn`; none when 'group' or 'roster' is missing.
// Errors: "sync: read sync_state failed: …", "sync: stored roster not base64: …",
// "sync: stored roster invalid: …", "sync: stored group invalid: …",
// "sync: stored roster belongs to another group". A roster that fails to
// read is left as it is.
vorma::sync::StoredRoster read_stored_roster(database::Connection& conn);

// `read_stored_roster` under the writer.
vorma::sync::StoredRoster load_roster(database::DbPool& db);

// The stored roster's group id only; none when there is no roster.
std::expected<std::optional<vorma::sync::GroupId>, std::string>
load_roster_opt(database::DbPool& db);

// The stored roster's group id; none when there is no roster or it cannot be read.
std::optional<vorma::sync::GroupId> stored_group_id(database::DbPool& db);

// Stores a new group's id and chain; fails when either key exists already
// ("sync: init roster failed: …"), leaving both as they were.
std::expected<void, std::string> init_roster(database::Connection& conn,
                                             const vorma::sync::GroupId& group,
                                             std::span<const vorma::sync::RosterRecord> records);

// The stored form of a chain: the standard Base64 of its encoding.
std::string roster_text(std::span<const vorma::sync::RosterRecord> records);

} // namespace vorma::app::sync
