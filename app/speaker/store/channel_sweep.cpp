/*
 * Brings the stored lines of locked channels back to the speakers their roster puts there.
 * Participant changes go into an in-memory roster first, each lock entry is planned against that
 * updated roster, and the pins, line changes and lock flags are handed over in one
 * reassign_segment_speaker call at the end. A failure while planning returns before that call. The
 * entry points that take no lock entries build them from the stored flags and end in the same
 * sweep.
 */
#include "app/speaker/store/channel_sweep.h"

#include <algorithm>
#include <utility>

#include "app/database/pool.h"
#include "app/speaker/matcher.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/channel_lock_sweep.h"
#include "app/speaker/voice_refs/rematch.h"
#include "app/transcript/segments.h"

namespace vorma::app::speaker::store {
namespace {

// Applies the changes to the roster's participants and turns each into a pin.
std::vector<PreviousChannel> apply_changes(std::string_view meeting_id, ChannelRoster& roster,
                                           std::span<const ParticipantChange> changes,
                                           ReassignmentPlan& plan) {
  std::vector<PreviousChannel> previous;
  previous.reserve(changes.size());
  // Changes apply in order, so a speaker named twice finds the channel left by the earlier change,
  // and both changes become pins.
  for (const ParticipantChange& change : changes) {
    auto listed = std::find_if(
        roster.participants.begin(), roster.participants.end(),
        [&](const ParticipantChannel& p) { return p.speaker_id == change.speaker_id; });
    if (listed != roster.participants.end()) {
      // The old channel has to be saved before the next line overwrites it.
      previous.push_back({true, listed->channel});
      listed->channel = change.channel;
    } else {
      previous.push_back({false, std::nullopt});
      roster.participants.push_back({change.speaker_id, change.channel});
    }
    plan.pins.push_back({std::string(meeting_id), change.speaker_id, change.channel});
  }
  return previous;
}

} // namespace

Result<SweepOutcome> sweep_channels_on_roster(database::DbPool& pool, std::string_view meeting_id,
                                              ChannelRoster roster,
                                              std::span<const ParticipantChange> changes,
                                              std::span<const LockEntry> entries) {
  SweepOutcome outcome;
  ReassignmentPlan plan;
  // Must come before the entries are planned: channel_speakers reads this roster, so a speaker
  // pinned in this call already counts for a lock in the same call.
  outcome.previous_channels = apply_changes(meeting_id, roster, changes, plan);

  if (!entries.empty()) {
    VORMA_ASSIGN_OR_RETURN(
        auto segments,
        transcript::fetch_meeting_segments(pool, meeting_id, transcript::kSegmentColumns, false));
    const std::shared_ptr<SpeakerMatcher> working = build_meeting_matcher(pool, meeting_id);
    for (const LockEntry& entry : entries) {
      const std::optional<std::string_view> source = channel_word(entry.channel);
      // Returning here also drops the pins and the earlier entries, which so far exist only in the
      // plan.
      if (!source) return fail("Invalid channel '{}'", entry.channel);
      const std::vector<std::string> speakers = channel_speakers(roster, entry.channel);
      // Lock stays locked even with nobody on the channel; only HoldWhileStaffed looks at the
      // roster.
      bool locked = entry.mode == LockMode::Lock;
      if (entry.mode == LockMode::HoldWhileStaffed) {
        locked = !speakers.empty();
        if (!locked) outcome.lost_roster = true;
      }
      // Added even when no line changes, so that batches stay aligned with the entries. The
      // reference is used up before the next emplace_back, which may move the elements.
      AssignmentBatch& batch = outcome.channel_changes.emplace_back();
      channel_lock_assign(pool, segments, *working, *source, locked, speakers, plan,
                          batch.assignments, batch.unassignments);
      plan.channel_locks.push_back({std::string(meeting_id), entry.channel, locked});
    }
  }

  // Each entry adds a lock and each change adds a pin, so this return is taken only when both
  // inputs were empty.
  if (plan.pins.empty() && plan.channel_locks.empty()) return outcome;
  VORMA_ASSIGN_OR_RETURN(auto committed, reassign_segment_speaker(pool, plan, NoGuard{}));
  // A line placed by hand meanwhile kept its speaker: it is no change to announce.
  for (AssignmentBatch& batch : outcome.channel_changes)
    drop_skipped(batch, committed.skipped_segment_ids);
  return outcome;
}

Result<SweepOutcome> sweep_locked_channels(database::DbPool& pool, std::string_view meeting_id,
                                           std::span<const ParticipantChange> changes,
                                           std::span<const LockEntry> entries) {
  ChannelRoster roster;
  {
    // The inner scope releases the writer before the sweep goes back to the pool.
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_ASSIGN_OR_RETURN(roster, channel_roster(writer.connection(), meeting_id));
  }
  return sweep_channels_on_roster(pool, meeting_id, std::move(roster), changes, entries);
}

Result<SweepOutcome> channel_locks_for_meeting(database::DbPool& pool, std::string_view meeting_id,
                                               std::span<const ParticipantChange> changes) {
  std::vector<LockEntry> entries;
  for (std::string_view channel : {"mic", "system"}) {
    VORMA_ASSIGN_OR_RETURN(bool locked, is_channel_locked(pool, meeting_id, channel));
    // An unlocked channel gets no entry, so its lines stay as they are.
    if (locked) entries.push_back({std::string(channel), LockMode::HoldWhileStaffed});
  }
  return sweep_locked_channels(pool, meeting_id, changes, entries);
}

Result<ChannelLocksResult> apply_channel_locks(database::DbPool& pool,
                                               std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto outcome, channel_locks_for_meeting(pool, meeting_id, {}));
  return ChannelLocksResult{std::move(outcome.channel_changes), outcome.lost_roster};
}

} // namespace vorma::app::speaker::store
