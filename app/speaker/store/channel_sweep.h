// The locked-channel sweep: after anything that may have moved lines or
// people (a merge, a split, a calendar link, a deletion, a pin, a received
// meeting) the stored lines of every locked channel are brought back to the
// speakers its roster puts on it, with the participant pins and lock flags,
// in one reassignment transaction.
//
//   const LockEntry entries[] = {{"system", LockMode::Lock}};
//   const ParticipantChange changes[] = {{"dana", "system"}};
//   VORMA_ASSIGN_OR_RETURN(auto outcome, sweep_locked_channels(pool, id, changes, entries));
//   VORMA_ASSIGN_OR_RETURN(auto relocked, apply_channel_locks(pool, id));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/channels.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

enum class LockMode : std::uint8_t {
  Unlock = 0,
  Lock = 1,
  // Keep the lock while the roster has somebody on the channel, else unlock.
  HoldWhileStaffed = 2,
};

struct LockEntry {
  std::string channel; // "mic" or "system"
  LockMode mode = LockMode::HoldWhileStaffed;
};

// The speaker becomes (or stays) a participant pinned to `channel`, or to none.
struct ParticipantChange {
  std::string speaker_id;
  std::optional<std::string> channel;
};

// What a participant change found before it applied.
struct PreviousChannel {
  bool was_participant = false;
  std::optional<std::string> channel; // only when it was a participant
  bool operator==(const PreviousChannel&) const = default;
};

struct SweepOutcome {
  std::vector<PreviousChannel> previous_channels; // per change, input order
  std::vector<AssignmentBatch> channel_changes;   // per lock entry, input order
  bool lost_roster = false; // a HoldWhileStaffed channel had nobody and was unlocked
};

// Roster (writer, released), the changes applied to it, then per entry the
// lines of its source planned by `channel_lock_assign` on a meeting matcher,
// all written in one reassignment transaction when there is a pin or a lock
// write; lines the transaction skipped are left out of the batches. With
// neither changes nor entries only the roster is read. Failures: "Invalid
// channel '{}'" (nothing written), the roster's, the line read's or the
// transaction's text.
Result<SweepOutcome> sweep_locked_channels(database::DbPool& pool, std::string_view meeting_id,
                                           std::span<const ParticipantChange> changes,
                                           std::span<const LockEntry> entries);

// The sweep on a roster the caller read already (and released the writer
// after): the single-channel lock sweep shares it.
Result<SweepOutcome> sweep_channels_on_roster(database::DbPool& pool, std::string_view meeting_id,
                                              ChannelRoster roster,
                                              std::span<const ParticipantChange> changes,
                                              std::span<const LockEntry> entries);

// The locks of "mic" then "system" (the first read failure is returned), one
// HoldWhileStaffed entry per locked channel, then the sweep with `changes`.
Result<SweepOutcome> channel_locks_for_meeting(database::DbPool& pool, std::string_view meeting_id,
                                               std::span<const ParticipantChange> changes);

struct ChannelLocksResult {
  std::vector<AssignmentBatch> channel_changes;
  bool lost_roster = false;
};

// Re-sweeps every locked channel of the meeting, no participant changes.
Result<ChannelLocksResult> apply_channel_locks(database::DbPool& pool, std::string_view meeting_id);

} // namespace vorma::app::speaker::store
