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
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorma-sync-core/roster/stored.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::sync {

// The roster last verified from the stored texts, kept so that reading the
// same stored chain again costs no signature checks: the chain is verified
// once per change of the stored texts. Safe to share between threads.
class RosterMemo {
public:
  // The roster verified from exactly these texts, if they are the last ones.
  std::optional<vorma::sync::Roster> find(std::string_view group_text,
                                          std::string_view chain_text) const;
  void keep(std::string group_text, std::string chain_text, vorma::sync::Roster roster);

private:
  mutable std::mutex mutex_;
  std::string group_text_;
  std::string chain_text_;
  std::optional<vorma::sync::Roster> roster_;
};

// The stored roster on `conn`; none when 'group' or 'roster' is missing.
// Errors: "sync: read sync_state failed: …", "sync: stored roster not base64: …",
// "sync: stored roster invalid: …", "sync: stored group invalid: …",
// "sync: stored roster belongs to another group". A roster that fails to
// read is left as it is.
vorma::sync::StoredRoster read_stored_roster(database::Connection& conn);
// The same answer, verifying the chain only when its stored texts differ
// from those `memo` verified last.
vorma::sync::StoredRoster read_stored_roster(database::Connection& conn, RosterMemo& memo);

// `read_stored_roster` under the writer.
vorma::sync::StoredRoster load_roster(database::DbPool& db);
vorma::sync::StoredRoster load_roster(database::DbPool& db, RosterMemo& memo);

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
