// The two small kinds of message between desktops: roster records (kind 3),
// handed to the roster flow, and a device's profile (kind 4), stored when it
// describes the sender or a phone the sender added, and when it is newer.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/sync/engine/applier/apply_message.h"

namespace vorma::app::sync {

ApplyResult apply_roster_message(SyncEngine& engine, database::Connection& conn,
                                 const InboxRow& row, std::string_view payload,
                                 std::uint64_t now_ms, const RosterFlow& roster_flow);

ApplyResult apply_profile_message(database::Connection& conn, const InboxRow& row,
                                  std::string_view payload, std::uint64_t now_ms);

} // namespace vorma::app::sync
