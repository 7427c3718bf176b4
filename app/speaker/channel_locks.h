// A meeting's channel locks after its participants change. Each of the two
// capture channels ('mic', then 'system') can be locked to the speakers its
// roster puts on it (`micLocked`, `systemLocked`); a lock whose roster became
// empty is released, and a released lock can be set again once its roster
// fills.
//
//   auto released = recompute_channel_locks(tx->connection(), meeting_id);
//   ...
//   relock_channels(tx->connection(), meeting_id, released->mic, released->system);
//
// Both run inside the caller's open transaction on the writer.
#pragma once

#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::speaker {

// Which channels' locks a recompute released.
struct ReleasedChannelLocks {
  bool mic = false;
  bool system = false;

  bool any() const { return mic || system; }
  bool operator==(const ReleasedChannelLocks&) const = default;
};

// For 'mic' then 'system': a set lock whose channel roster is empty is
// cleared. A channel that was not locked, or whose roster has somebody, is not
// touched. Failures: "Failed to read channel lock ({meeting}, {channel}): {}"
// (a missing meeting included), the roster's texts, "Failed to set channel
// lock ({meeting}, {channel}): {}".
Result<ReleasedChannelLocks> recompute_channel_locks(database::Connection& conn,
                                                     std::string_view meeting_id);

// For each flagged channel, 'mic' then 'system': sets the lock again when the
// channel's roster is not empty. Failures: the roster's texts, "Failed to
// re-lock channel ({meeting}, {channel}): {}".
Status relock_channels(database::Connection& conn, std::string_view meeting_id, bool mic,
                       bool system);

} // namespace vorma::app::speaker
