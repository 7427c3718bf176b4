#include "app/speaker/store/channel_sweep.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<SweepOutcome> sweep_locked_channels(database::DbPool& pool, std::string_view meeting_id,
                                           std::span<const ParticipantChange> changes,
                                           std::span<const LockEntry> entries) {
  return fail("not built yet");
}

Result<SweepOutcome> channel_locks_for_meeting(database::DbPool& pool, std::string_view meeting_id,
                                               std::span<const ParticipantChange> changes) {
  return fail("not built yet");
}

Result<ChannelLocksResult> apply_channel_locks(database::DbPool& pool,
                                               std::string_view meeting_id) {
  return ChannelLocksResult{};
}

} // namespace vorma::app::speaker::store
