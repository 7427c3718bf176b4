// Turning distances into speaker decisions: the threshold and margin rules of
// a match, the nearest speaker for suggestions, the nearest of an allowed
// list, a ranking, the distance to one speaker, and the JSON object a
// segment's new speaker is announced with.
//
//   MatchDecision d = match_segment(matcher, embedding, mode_for_duration(end - start));
//   if (d.speaker_id) store(*d.speaker_id, *d.match_rule);
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/live_pick.h"
#include "app/speaker/matcher.h"
#include "vorma-core/json.h"

namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker {

enum class MatchMode : std::uint8_t { Strict = 0, Normal = 1, ShortProbe = 2 };

// A line shorter than 7 s is judged as a short probe.
inline constexpr double kShortProbeBelowSeconds = 7.0;
// ShortProbe under 7 s (max(seconds, 0)), else Normal.
MatchMode mode_for_duration(double seconds);

enum class MatchRule : std::uint8_t { Flat, Margin, Anchor };

// "flat", "margin", "anchor": the `matchRule` column's texts.
std::string_view match_rule_name(MatchRule rule);
std::optional<MatchRule> parse_match_rule(std::string_view text);

// A rejection has every optional absent and `short_probe` false.
struct MatchDecision {
  std::optional<std::string> speaker_id{};
  std::optional<std::string> label{};
  std::optional<std::string> runner_up_speaker_id{};
  std::optional<std::string> runner_up_label{};
  std::optional<float> distance{};
  std::optional<float> runner_up_distance{}; // only with a finite runner-up
  std::optional<float> margin{};             // runner_up_distance - distance
  bool short_probe = false;                  // a short-probe query accepted at 0.40 or more
  std::optional<MatchRule> match_rule{};
  bool operator==(const MatchDecision&) const = default;
};

struct NearestSpeaker {
  std::string speaker_id;
  std::optional<std::string> label;
  float distance = 0;
  std::optional<float> runner_up_distance;
  std::optional<float> margin;
  bool operator==(const NearestSpeaker&) const = default;
};

struct RankedSpeaker {
  std::string speaker_id;
  float distance = 0;
  bool operator==(const RankedSpeaker&) const = default;
};

// An extra reference for one query: of a cached speaker it competes with that
// speaker's references; of an uncached one it makes a transient candidate.
struct TransientReference {
  std::string speaker_id;
  std::vector<float> embedding;
  std::optional<std::string> label;
};

enum class AssignmentKind : std::uint8_t { Manual, Matched, Locked };

// "manual", "matched", "locked".
std::string_view assignment_kind_name(AssignmentKind kind);

struct SegmentAssignment {
  std::string segment_id;
  std::string speaker_id;
  std::optional<std::string> speaker_label{};
  AssignmentKind kind = AssignmentKind::Matched;
  std::optional<float> confidence{};
  std::optional<MatchRule> rule{}; // matched only
  bool operator==(const SegmentAssignment&) const = default;
};

// Lines re-attributed in one batch (one swept channel, one stored re-match):
// what `speaker:batch_assigned` announces.
struct AssignmentBatch {
  std::vector<SegmentAssignment> assignments;
  std::vector<std::string> unassignments;
  bool empty() const { return assignments.empty() && unassignments.empty(); }
  bool operator==(const AssignmentBatch&) const = default;
};

// The acceptance threshold T and the margin ceiling C of a mode.
struct MatchLimits {
  float threshold;
  float ceiling;
};
// Strict and Normal: T 0.40, C 0.50; ShortProbe: T 0.50, C 0.60.
MatchLimits match_limits(MatchMode mode);
// A runner-up this far behind the best lets the margin rule accept.
inline constexpr float kMinimumGap = 0.25f;
// A short-probe acceptance at or above this distance is flagged and held to the gap test.
inline constexpr float kShortProbeFloor = 0.40f;
// The distance at which a voice-based lock or manual move has no confidence left.
inline constexpr float kLockConfidenceSpan = 0.4f;

// The best and second-best candidates of one scoring walk.
struct BestTwo {
  struct Candidate {
    std::string speaker_id;
    std::optional<std::string> label;
    float distance; // +infinity while empty
  };
  Candidate best{{}, {}, std::numeric_limits<float>::infinity()};
  Candidate second{{}, {}, std::numeric_limits<float>::infinity()};
};

// Strictly closer than the best: the old best moves to second; else strictly
// closer than the second: the candidate becomes second.
void consider_candidate(BestTwo& tracker, std::string_view speaker_id,
                        const std::optional<std::string>& label, float distance);

// The threshold and margin rules over a finished walk: the decision for its
// best candidate, or a rejection (also when it has none).
MatchDecision decide_match(const BestTwo& tracker, MatchMode mode);

// The rules over entries the caller holds under the lock (debug lines per
// entry, the near-miss line on a margin rejection).
MatchDecision score_against_references(const std::vector<CachedSpeaker>& entries,
                                       std::span<const float> embedding,
                                       std::span<const TransientReference> transients,
                                       MatchMode mode);

// `score_against_references` under the matcher's lock, without the info line.
MatchDecision score_speakers(SpeakerMatcher& matcher, std::span<const float> embedding,
                             std::span<const TransientReference> transients, MatchMode mode);

// The live verdict: scores with no transients and logs "Matched speaker: …"
// or "No speaker match within threshold=…".
MatchDecision match_segment(SpeakerMatcher& matcher, std::span<const float> embedding,
                            MatchMode mode);

std::optional<NearestSpeaker> nearest_speaker(SpeakerMatcher& matcher,
                                              std::span<const float> embedding);

// The nearest allowed entry with references, no threshold; speaker, label and
// distance only. An empty list allows nobody (a rejection).
MatchDecision nearest_in_list(SpeakerMatcher& matcher, std::span<const float> embedding,
                              std::span<const std::string> allowed);

// Every entry with references, nearest first (stable).
std::vector<RankedSpeaker> rank_cached_speakers(SpeakerMatcher& matcher,
                                                std::span<const float> embedding);

std::optional<float> distance_to_speaker(SpeakerMatcher& matcher, std::span<const float> embedding,
                                         std::string_view speaker_id,
                                         const TransientReference* transient, bool use_transient);

// The segment's id when it has an embedding and no cached voice claims it.
std::optional<std::string> is_unclaimed_segment(SpeakerMatcher& matcher,
                                                const transcript::Segment& segment);

// {"assignmentKind","confidence","manualAssignment","runnerUp","segmentId",
//  "speakerColor","speakerId","speakerLabel"} in that (byte) order.
OrderedJson assignment_payload(const SegmentAssignment& assignment,
                               std::optional<std::int32_t> color);

// Removes the segment's pending live pick and answers it.
std::optional<LivePick> forget_live_pick(LivePickState& picks, std::string_view segment_id);

// clamp(1 - distance / 0.4, 0, 1): the confidence of a voice-based lock or
// manual move.
float distance_confidence(float distance);

} // namespace vorma::app::speaker
