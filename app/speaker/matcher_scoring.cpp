#include "app/speaker/matcher_scoring.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

MatchMode mode_for_duration(double seconds) { return {}; }

std::string_view match_rule_name(MatchRule rule) { return {}; }

std::optional<MatchRule> parse_match_rule(std::string_view text) { return {}; }

std::string_view assignment_kind_name(AssignmentKind kind) { return {}; }

void consider_candidate(BestTwo& tracker, std::string_view speaker_id,
                        const std::optional<std::string>& label, float distance) {}

MatchDecision score_against_references(const std::vector<CachedSpeaker>& entries,
                                       std::span<const float> embedding,
                                       std::span<const TransientReference> transients,
                                       MatchMode mode) {
  return {};
}

MatchDecision score_speakers(SpeakerMatcher& matcher, std::span<const float> embedding,
                             std::span<const TransientReference> transients, MatchMode mode) {
  return {};
}

MatchDecision match_segment(SpeakerMatcher& matcher, std::span<const float> embedding,
                            MatchMode mode) {
  return {};
}

std::optional<NearestSpeaker> nearest_speaker(SpeakerMatcher& matcher,
                                              std::span<const float> embedding) {
  return {};
}

MatchDecision nearest_in_list(SpeakerMatcher& matcher, std::span<const float> embedding,
                              std::span<const std::string> allowed) {
  return {};
}

std::vector<RankedSpeaker> rank_cached_speakers(SpeakerMatcher& matcher,
                                                std::span<const float> embedding) {
  return {};
}

std::optional<float> distance_to_speaker(SpeakerMatcher& matcher, std::span<const float> embedding,
                                         std::string_view speaker_id,
                                         const TransientReference* transient, bool use_transient) {
  return {};
}

std::optional<std::string> is_unclaimed_segment(SpeakerMatcher& matcher,
                                                const transcript::Segment& segment) {
  return {};
}

OrderedJson assignment_payload(const SegmentAssignment& assignment,
                               std::optional<std::int32_t> color) {
  return {};
}

std::optional<LivePick> forget_live_pick(LivePickTable& picks, std::string_view segment_id) {
  return {};
}

float distance_confidence(float distance) { return {}; }

} // namespace vorma::app::speaker
