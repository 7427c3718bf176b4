#include "app/speaker/voice_refs/rematch.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

std::vector<SweepChange> rematch_sweep(SpeakerMatcher& matcher, std::string_view meeting_id,
                                       std::span<const transcript::Segment> segments,
                                       std::string_view exclude_segment_id,
                                       std::span<const TransientReference> transients,
                                       RematchGuards& guards) {
  return {};
}

void record_sweep_change(std::vector<SweepChange>& changes, RematchGuards& guards,
                         const transcript::Segment& segment, const MatchDecision& decision,
                         bool confirm) {}

MatchDecision anchor_only_match(RematchGuards& guards, const transcript::Segment& segment,
                                std::span<const float> embedding) {
  return {};
}

BatchFromChanges changes_to_batch(std::span<const SweepChange> changes) { return {}; }

void drop_skipped(AssignmentBatch& reports, std::span<const std::string> skipped_segment_ids) {}

Result<AssignmentBatch> rematch_meeting(database::DbPool& pool, SpeakerMatcher& matcher,
                                        std::string_view meeting_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker
