// Re-scoring a meeting's lines against changed voice references without
// undoing the user's work: manual lines, locked channels, default
// attributions and anchored lines are kept; a margin match never steals a
// line from a speaker the bank still holds.
//
//   auto changes = rematch_sweep(*working, meeting_id, segments, moved_id, transients, guards);
//   BatchFromChanges batch = changes_to_batch(changes);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/rematch_guards.h"
#include "vorma-core/error.h"

namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker {

struct SweepReassign {
  std::string segment_id;
  std::string speaker_id;
  std::optional<std::string> label;
  MatchRule rule = MatchRule::Flat;
  bool operator==(const SweepReassign&) const = default;
};
struct SweepUnassign {
  std::string segment_id;
  bool operator==(const SweepUnassign&) const = default;
};
struct SweepConfirm {
  std::string segment_id;
  std::string speaker_id;
  MatchRule rule = MatchRule::Margin;
  bool operator==(const SweepConfirm&) const = default;
};
using SweepChange = std::variant<SweepReassign, SweepUnassign, SweepConfirm>;

// The decisions of one sweep, in decision order. `exclude_segment_id` (may be
// empty) is never touched; at most one transient reference.
std::vector<SweepChange> rematch_sweep(SpeakerMatcher& matcher, std::string_view meeting_id,
                                       std::span<const transcript::Segment> segments,
                                       std::string_view exclude_segment_id,
                                       std::span<const TransientReference> transients,
                                       RematchGuards& guards);

// Appends one decision (and its anchor override) to `changes`.
void record_sweep_change(std::vector<SweepChange>& changes, RematchGuards& guards,
                         const transcript::Segment& segment, const MatchDecision& decision,
                         bool confirm);

// The segment decided from the session anchors alone.
MatchDecision anchor_only_match(RematchGuards& guards, const transcript::Segment& segment,
                                std::span<const float> embedding);

// Whether the anchors may fill a line: an embedding with content, not
// redacted, not on a locked channel.
bool anchor_pass_eligible(const transcript::Segment& segment, const RematchGuards& guards);

// The anchors' speaker for a line as a reassignment (rule 'anchor'), logged as
// "Matched speaker by in-meeting anchor: …"; nothing without an embedding or a match.
std::optional<SweepReassign> anchor_fill(RematchGuards& guards, const transcript::Segment& segment);

// The moves and the reports (assignments: matched, no confidence, the
// change's rule; unassignments) of a list of changes.
struct BatchFromChanges {
  std::vector<store::SegmentUpdate> updates;
  AssignmentBatch reports;
};
BatchFromChanges changes_to_batch(std::span<const SweepChange> changes);

// Drops from the reports the lines the transaction skipped.
void drop_skipped(AssignmentBatch& reports, std::span<const std::string> skipped_segment_ids);

// Re-matches the whole meeting against `matcher` and stores the changes in
// one reassignment transaction (no stale guard); the applied reports.
Result<AssignmentBatch> rematch_meeting(database::DbPool& pool, SpeakerMatcher& matcher,
                                        std::string_view meeting_id);

} // namespace vorma::app::speaker
