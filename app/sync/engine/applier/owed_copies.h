// Received meetings and dictations whose origin has left the group can no
// longer be sent by it to the devices that join later: the desktops this one
// invited are owed them instead, as full snapshots.
//
//   VORMA_TRY(owe_orphaned_meetings(conn, meetings_without_origin_before));
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// For each ended meeting whose recorded origin is no current desktop member,
// owes it to every invitee still in the roster ("sync: no roster", "sync:
// store owed meetings failed: …", and the reads' failures).
std::expected<void, std::string> owe_orphaned_meetings(database::Connection& conn,
                                                       const std::vector<std::string>& meeting_ids);

// The same for dictations, whatever their state ("sync: store owed dictations failed: …").
std::expected<void, std::string>
owe_orphaned_dictations(database::Connection& conn, const std::vector<std::string>& dictation_ids);

} // namespace vorma::app::sync
