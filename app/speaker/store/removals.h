// A speaker the user took out of a meeting: automatic additions leave it out
// until it is attached to the meeting again.
//
//   VORMA_ASSIGN_OR_RETURN(bool lifted, clear_speaker_removal(tx.connection(), meeting, speaker));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}
namespace vorma::app::speaker {
class LiveRoster;
}

namespace vorma::app::speaker::store {

// On the caller's connection or transaction: deletes the removal mark;
// whether one was deleted. Failure: "Failed to clear speaker removal ({}, {}): {}".
Result<bool> clear_speaker_removal(database::Connection& conn, std::string_view meeting_id,
                                   std::string_view speaker_id);

// On the caller's connection or transaction: records the removal, or renews
// its time. Failure: "Failed to mark speaker removed ({}, {}): {}".
Status mark_speaker_removed(database::Connection& conn, std::string_view meeting_id,
                            std::string_view speaker_id);

// What taking a speaker off the live roster removed.
struct LiveRosterRemoval {
  std::string meeting_id;
  bool was_candidate = false; // the entry was a suggestion ("maybe" or "inferred")
  bool operator==(const LiveRosterRemoval&) const = default;
};

// Drops the speaker from the live roster (its dismissal mark and its entry);
// nothing when it had no entry or the roster belongs to no meeting.
std::optional<LiveRosterRemoval> forget_speaker_on_live_roster(LiveRoster& roster,
                                                               std::string_view speaker_id);

} // namespace vorma::app::speaker::store
