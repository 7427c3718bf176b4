// The one guarded transaction every move of lines between speakers goes
// through: participant pins, line updates, ghost-reference eviction, new
// voice references and channel-lock writes, all or nothing.
//
//   ReassignmentPlan plan;
//   plan.updates.push_back(ManualUpdate{segment_id, speaker_id, confidence});
//   auto outcome = reassign_segment_speaker(pool, plan, NotClaimedByOther{segment_id, speaker_id});
//   if (!outcome && outcome.error().message == kStalePickAbort) ...   // nothing written
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/voice_refs.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

// The error text of a failed stale guard: nothing was written.
inline constexpr std::string_view kStalePickAbort = "__stale_pick_abort__";

struct UnassignUpdate {
  std::string segment_id;
};
struct ManualUpdate {
  std::string segment_id;
  std::string speaker_id;
  std::optional<float> confidence;
};
struct MatchedUpdate {
  std::string segment_id;
  std::string speaker_id;
  std::optional<float> confidence;
  std::optional<MatchRule> rule;
};
struct MatchedUnscoredUpdate {
  std::string segment_id;
  std::string speaker_id;
};
struct LockedUpdate {
  std::string segment_id;
  std::string speaker_id;
  std::optional<float> confidence;
};
using SegmentUpdate =
    std::variant<UnassignUpdate, ManualUpdate, MatchedUpdate, MatchedUnscoredUpdate, LockedUpdate>;

const std::string& segment_of(const SegmentUpdate& update);

struct ParticipantPin {
  std::string meeting_id;
  std::string speaker_id;
  std::optional<std::string> channel;
};
struct ParticipantAttach {
  std::string meeting_id;
  std::string speaker_id;
};
struct GhostEviction {
  std::string speaker_id;
  std::vector<std::uint8_t> embedding;
};

// One reference to store. Planners keep their own fields beside it (the
// primary flag, the label) where their outcome needs them.
struct PlannedVoiceRef {
  std::string speaker_id;
  std::int32_t slot = 0;
  std::vector<std::uint8_t> embedding;
  std::optional<std::vector<std::uint8_t>> audio_clip;
  double duration = 0; // clip seconds
  bool ambiguous = false;
  VoiceReferenceProvenance provenance;
};

struct ChannelLockWrite {
  std::string meeting_id;
  std::string channel; // "mic" or "system"
  bool locked = false;
};

struct ReassignmentPlan {
  std::vector<SegmentUpdate> updates;
  bool only_if_unassigned = false; // automatic updates fill unassigned lines only
  std::vector<ParticipantPin> pins;
  std::optional<ParticipantAttach> participant;
  std::optional<GhostEviction> ghost_eviction;
  std::vector<PlannedVoiceRef> voice_refs;
  std::vector<ChannelLockWrite> channel_locks;
};

struct NoGuard {};
struct StillUnassigned {
  std::string segment_id;
};
struct NotClaimedByOther {
  std::string segment_id;
  std::string speaker_id;
};
using ReassignGuard = std::variant<NoGuard, StillUnassigned, NotClaimedByOther>;

struct ReassignmentOutcome {
  std::vector<std::optional<double>> ref_created_at; // per planned reference, plan order
  std::vector<std::pair<std::string, std::int32_t>> evicted_refs;
  std::vector<std::string> skipped_segment_ids;
  bool participant_added = false;
};

// Steps, one writer transaction: guard, pins, participant, updates, ghost
// eviction, voice references (a reference of a skipped line is not stored),
// channel locks, commit. Any error rolls everything back and is returned as
// its text (see the sentences in the implementation).
Result<ReassignmentOutcome> reassign_segment_speaker(database::DbPool& pool,
                                                     const ReassignmentPlan& plan,
                                                     const ReassignGuard& guard);

} // namespace vorma::app::speaker::store
