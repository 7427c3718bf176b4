// The roster message: a JSON array of strings, each one roster record in
// standard base64 (canonical "=" padding), in the order the sender wrote
// them. Decoding checks only the form; the roster flow checks the chain.
//
//   std::string payload = write_roster_message(new_records);
//   auto records = decode_roster_message_records(payload);
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-sync-core/roster/record.h"

namespace vorma::sync {

inline constexpr std::string_view kUnreadableRosterMessage =
    "sync: refused an unreadable roster message";

// The records in order, none for "[]"; the first string that is not a
// roster record (and any payload that is no array of strings) refuses the
// whole message with "sync: refused an unreadable roster message".
std::expected<std::vector<RosterRecord>, std::string>
decode_roster_message_records(std::string_view payload);

// Compact: "[]" for no records.
std::string write_roster_message(std::span<const RosterRecord> records);

} // namespace vorma::sync
