/*
 * Scores a voice embedding against the cached speakers, where a smaller distance means a closer
 * voice. A speaker counts with the nearest of its references; the walk keeps the two closest
 * speakers, and the mode's limits then decide whether the best one is accepted. The live verdict
 * and the unclaimed-segment check share that path, while the nearest, ranking and single-speaker
 * queries walk the bank themselves and apply no threshold. Walks over a matcher run under its
 * non-recursive lock, and results own copies of their strings, so they outlive it. The rest turns
 * decisions into names, JSON and confidence values.
 */
#include "app/speaker/matcher_scoring.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::matcher_scoring";

// Stands for "no candidate yet": every finite distance is smaller, so the first real one replaces
// it.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Whether debug lines would be written: checked once per query, so a walk
// over the bank formats nothing when they would be dropped.
bool debug_enabled() {
  return log::level_enabled(log::Level::Debug) && log::enabled(log::Level::Debug, kTarget);
}

std::string_view label_text(const std::optional<std::string>& label) {
  // The view borrows the label's storage, so the optional must outlive it.
  return label ? std::string_view(*label) : std::string_view("?");
}

// The smallest distance to any of the speaker's references; +infinity without any.
float speaker_distance(const CachedSpeaker& entry, std::span<const float> embedding) {
  float best = kInfinity;
  // The argument order matters: std::min returns its first argument when the comparison is false,
  // so an undefined distance leaves `best` untouched. The result is therefore never NaN, which the
  // sort in `rank_cached_speakers` relies on.
  for (const auto& ref : entry.references)
    best = std::min(best, inference::cosine_distance(embedding, ref.embedding));
  return best;
}

bool is_cached(const std::vector<CachedSpeaker>& entries, std::string_view speaker_id) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const CachedSpeaker& e) { return e.speaker_id == speaker_id; });
}

// The first transient of this speaker comes before `index`.
bool seen_before(std::span<const TransientReference> transients, std::size_t index) {
  for (std::size_t j = 0; j < index; ++j)
    if (transients[j].speaker_id == transients[index].speaker_id) return true;
  return false;
}

} // namespace

MatchMode mode_for_duration(double seconds) {
  // Written so that a negative or undefined length counts as short.
  return seconds >= kShortProbeBelowSeconds ? MatchMode::Normal : MatchMode::ShortProbe;
}

std::string_view match_rule_name(MatchRule rule) {
  switch (rule) {
  case MatchRule::Flat: return "flat";
  case MatchRule::Margin: return "margin";
  case MatchRule::Anchor: return "anchor";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new rule lacks a name.
  return "flat";
}

// Exact, case-sensitive inverse of `match_rule_name`; other text gives no rule instead of falling
// back to Flat.
std::optional<MatchRule> parse_match_rule(std::string_view text) {
  if (text == "flat") return MatchRule::Flat;
  if (text == "margin") return MatchRule::Margin;
  if (text == "anchor") return MatchRule::Anchor;
  return std::nullopt;
}

std::string_view assignment_kind_name(AssignmentKind kind) {
  switch (kind) {
  case AssignmentKind::Manual: return "manual";
  case AssignmentKind::Matched: return "matched";
  case AssignmentKind::Locked: return "locked";
  }
  return "matched";
}

MatchLimits match_limits(MatchMode mode) {
  // Strict shares Normal's numbers; it differs only in `decide_match`, which denies it the margin
  // rule.
  return mode == MatchMode::ShortProbe ? MatchLimits{0.50f, 0.60f} : MatchLimits{0.40f, 0.50f};
}

// A tie never displaces the earlier candidate, so list order decides. With best 0.30 and second
// 0.50, another 0.30 becomes second, leaving a gap of 0. Infinite and undefined distances fail
// both comparisons and change nothing.
void consider_candidate(BestTwo& tracker, std::string_view speaker_id,
                        const std::optional<std::string>& label, float distance) {
  // Swapping before overwriting reuses the strings' buffers: after the first
  // two candidates a walk allocates nothing.
  if (distance < tracker.best.distance) {
    // After the swap the old best sits in second, and the old second, now in best, is overwritten
    // below.
    std::swap(tracker.best, tracker.second);
    tracker.best.speaker_id.assign(speaker_id);
    tracker.best.label = label;
    tracker.best.distance = distance;
  } else if (distance < tracker.second.distance) {
    tracker.second.speaker_id.assign(speaker_id);
    tracker.second.label = label;
    tracker.second.distance = distance;
  }
}

MatchDecision decide_match(const BestTwo& tracker, MatchMode mode) {
  const auto [threshold, ceiling] = match_limits(mode);
  const float d = tracker.best.distance;
  // Rejects an empty tracker, whose best distance is still infinite.
  if (!(d < kInfinity)) return {};
  const float r = tracker.second.distance;
  const bool has_runner = std::isfinite(r);
  const float gap = r - d;
  // A short probe closer than 0.40 is not flagged and is judged like a Normal match.
  const bool short_probe = mode == MatchMode::ShortProbe && d >= kShortProbeFloor;
  // A flagged probe must also beat any runner-up by 0.25. At 0.45 with a runner-up at 0.60 the gap
  // is 0.15 and both rules fail; with the runner-up at 0.75 the gap is 0.30 and it passes. With no
  // runner-up there is nothing to confuse it with, so 0.45 alone passes.
  const bool threshold_rule =
      d < threshold && !(short_probe && has_runner && !(gap >= kMinimumGap));
  // Accepts a best beyond the threshold when it stands clearly apart. In Normal mode 0.45 against
  // 0.72 has a gap of 0.27 and is accepted, while 0.45 without a runner-up is rejected because no
  // gap can be measured. The ceiling itself is included.
  const bool margin_rule =
      mode != MatchMode::Strict && d <= ceiling && has_runner && gap >= kMinimumGap;
  if (!threshold_rule && !margin_rule) return {};

  MatchDecision decision;
  decision.speaker_id = tracker.best.speaker_id;
  decision.label = tracker.best.label;
  decision.distance = d;
  if (has_runner) {
    decision.runner_up_speaker_id = tracker.second.speaker_id;
    decision.runner_up_label = tracker.second.label;
    decision.runner_up_distance = r;
    decision.margin = gap;
  }
  decision.short_probe = short_probe;
  // Flat wins when both rules hold, as for 0.30 against 0.60 in Normal mode. A flagged short probe
  // is recorded as Margin even when it had no runner-up, so Margin does not imply that `margin` is
  // set.
  decision.match_rule = threshold_rule && !short_probe ? MatchRule::Flat : MatchRule::Margin;
  return decision;
}

MatchDecision score_against_references(const std::vector<CachedSpeaker>& entries,
                                       std::span<const float> embedding,
                                       std::span<const TransientReference> transients,
                                       MatchMode mode) {
  const bool debug = debug_enabled();
  const float threshold = match_limits(mode).threshold;
  BestTwo tracker;

  // Each entry yields one candidate, at the smallest distance of its references and its
  // transients. Offering references separately would let a speaker become its own runner-up and
  // spoil the gap. The cached label is used even when a transient carries another.
  for (const auto& entry : entries) {
    float d = speaker_distance(entry, embedding);
    for (const auto& transient : transients) {
      if (transient.speaker_id != entry.speaker_id) continue;
      const float t = inference::cosine_distance(embedding, transient.embedding);
      if (t < d) d = t;
    }
    if (debug)
      log::debug(kTarget, "  vs {} ({}): distance={:.4f} (threshold={:.4f})",
                 label_text(entry.label), short_id(entry.speaker_id), d, threshold);
    consider_candidate(tracker, entry.speaker_id, entry.label, d);
  }

  // Speakers known only by their transients, each once, in order of first
  // appearance, at the smallest of their distances.
  if (!transients.empty()) {
    // Logs every uncached transient on its own, repeats included, whereas the scoring below merges
    // them by speaker.
    if (debug)
      for (const auto& transient : transients)
        if (!is_cached(entries, transient.speaker_id))
          log::debug(kTarget,
                     "  vs {} ({}) [transient, new speaker]: distance={:.4f} "
                     "(threshold={:.4f})",
                     label_text(transient.label), short_id(transient.speaker_id),
                     inference::cosine_distance(embedding, transient.embedding), threshold);
    for (std::size_t i = 0; i < transients.size(); ++i) {
      const auto& first = transients[i];
      // Merging matters for the margin rule. Take one new speaker at 0.42 and 0.45 and another at
      // 0.80, in Normal mode: merged, the gap is 0.38 and the match is accepted; kept apart, the
      // runner-up would be 0.45 and the gap of 0.03 would reject it.
      if (seen_before(transients, i) || is_cached(entries, first.speaker_id)) continue;
      float d = inference::cosine_distance(embedding, first.embedding);
      for (std::size_t j = i + 1; j < transients.size(); ++j) {
        if (transients[j].speaker_id != first.speaker_id) continue;
        const float t = inference::cosine_distance(embedding, transients[j].embedding);
        if (t < d) d = t; // an undefined distance never replaces a kept one
      }
      consider_candidate(tracker, first.speaker_id, first.label, d);
    }
  }

  MatchDecision decision = decide_match(tracker, mode);
  const float best = tracker.best.distance;
  // A rejection within the ceiling means the gap was too small or there was no runner-up, which
  // prints as "none". Strict is left out because it has no margin rule to miss.
  if (!decision.speaker_id && debug && mode != MatchMode::Strict &&
      best <= match_limits(mode).ceiling) {
    const float runner = tracker.second.distance;
    const std::string gap =
        std::isfinite(runner) ? fmt::format("{:.4f}", runner - best) : std::string("none");
    log::debug(kTarget, "  margin near-miss: {} ({}) best={:.4f} gap={} (need >= {})",
               label_text(tracker.best.label), short_id(tracker.best.speaker_id), best, gap,
               kMinimumGap);
  }
  return decision;
}

MatchDecision score_speakers(SpeakerMatcher& matcher, std::span<const float> embedding,
                             std::span<const TransientReference> transients, MatchMode mode) {
  auto entries = matcher.lock();
  return score_against_references(*entries, embedding, transients, mode);
}

MatchDecision match_segment(SpeakerMatcher& matcher, std::span<const float> embedding,
                            MatchMode mode) {
  MatchDecision decision;
  std::size_t pool = 0;
  {
    // The inner block releases the lock before the info lines are written. The pool size is read
    // under the same hold, so it describes the list that was scored.
    auto entries = matcher.lock();
    decision = score_against_references(*entries, embedding, {}, mode);
    pool = entries->size();
  }
  const float threshold = match_limits(mode).threshold;
  if (!decision.speaker_id) {
    log::info(kTarget, "No speaker match within threshold={:.4f} (pool={})", threshold, pool);
    return decision;
  }
  if (log::level_enabled(log::Level::Info) && log::enabled(log::Level::Info, kTarget)) {
    const std::string gap =
        decision.margin ? fmt::format(" gap={:.4f}", *decision.margin) : std::string();
    // The short-probe flag is tested first because such decisions also carry the Margin rule and
    // would otherwise print as via=margin.
    const std::string_view via = decision.short_probe                       ? " via=short"
                                 : decision.match_rule == MatchRule::Margin ? " via=margin"
                                                                            : "";
    // The printed distance can exceed the printed threshold: a Normal margin match at 0.45 shows
    // threshold=0.4000.
    log::info(kTarget, "Matched speaker: {} (id={}) distance={:.4f} threshold={:.4f}{}{} pool={}",
              label_text(decision.label), short_id(*decision.speaker_id), *decision.distance,
              threshold, gap, via, pool);
  }
  return decision;
}

// Suggests the closest speaker however far away it is; absent only when no entry has references.
std::optional<NearestSpeaker> nearest_speaker(SpeakerMatcher& matcher,
                                              std::span<const float> embedding) {
  auto entries = matcher.lock();
  const CachedSpeaker* best = nullptr;
  float best_distance = kInfinity;
  float runner_up = kInfinity;
  std::size_t seen = 0;
  for (const auto& entry : *entries) {
    // An entry without references has an infinite distance and must count neither as nearest nor
    // towards `seen`.
    if (entry.references.empty()) continue;
    const float h = speaker_distance(entry, embedding);
    if (!best) {
      best = &entry;
      best_distance = h;
    } else if (h < best_distance) {
      // The old best becomes the runner-up. Distances 0.5, 0.3, 0.4 give best 0.3 with runner-up
      // 0.5, then 0.4 takes the runner-up place and the margin ends at 0.1.
      runner_up = best_distance;
      best = &entry;
      best_distance = h;
    } else if (h < runner_up) {
      runner_up = h;
    }
    ++seen;
  }
  if (!best) return std::nullopt;
  NearestSpeaker nearest{best->speaker_id, best->label, best_distance, std::nullopt, std::nullopt};
  // With a single speaker the runner-up is still infinite, so it and the margin stay absent.
  if (seen >= 2) {
    nearest.runner_up_distance = runner_up;
    nearest.margin = runner_up - best_distance;
  }
  return nearest;
}

MatchDecision nearest_in_list(SpeakerMatcher& matcher, std::span<const float> embedding,
                              std::span<const std::string> allowed) {
  auto entries = matcher.lock();
  const CachedSpeaker* best = nullptr;
  float best_distance = kInfinity;
  for (const auto& entry : *entries) {
    if (entry.references.empty() ||
        std::find(allowed.begin(), allowed.end(), entry.speaker_id) == allowed.end())
      continue;
    const float d = speaker_distance(entry, embedding);
    // The first eligible entry is taken whatever its distance, so an allowed speaker with
    // references always yields a decision. On a tie the earlier entry stays.
    if (!best || d < best_distance) {
      best = &entry;
      best_distance = d;
    }
  }
  MatchDecision decision;
  if (!best) return decision;
  // No rule accepted this speaker, so `match_rule` stays absent and must not be dereferenced.
  decision.speaker_id = best->speaker_id;
  decision.label = best->label;
  decision.distance = best_distance;
  return decision;
}

std::vector<RankedSpeaker> rank_cached_speakers(SpeakerMatcher& matcher,
                                                std::span<const float> embedding) {
  std::vector<RankedSpeaker> ranked;
  {
    auto entries = matcher.lock();
    ranked.reserve(entries->size());
    for (const auto& entry : *entries)
      if (!entry.references.empty())
        ranked.push_back(RankedSpeaker{entry.speaker_id, speaker_distance(entry, embedding)});
  }
  // Sorts copies after the lock is released; stability keeps cache order between equal distances.
  std::stable_sort(
      ranked.begin(), ranked.end(),
      [](const RankedSpeaker& a, const RankedSpeaker& b) { return a.distance < b.distance; });
  return ranked;
}

// The distance to the speaker's first cached entry, lowered by the transient if that is closer:
// 0.42 cached and 0.31 transient give 0.31. The transient counts only when enabled, present and of
// the same speaker. Absent when neither source gives a distance.
std::optional<float> distance_to_speaker(SpeakerMatcher& matcher, std::span<const float> embedding,
                                         std::string_view speaker_id,
                                         const TransientReference* transient, bool use_transient) {
  std::optional<float> distance;
  {
    auto entries = matcher.lock();
    auto it = std::find_if(entries->begin(), entries->end(),
                           [&](const CachedSpeaker& e) { return e.speaker_id == speaker_id; });
    if (it != entries->end() && !it->references.empty())
      distance = speaker_distance(*it, embedding);
  }
  if (use_transient && transient && transient->speaker_id == speaker_id) {
    const float t = inference::cosine_distance(embedding, transient->embedding);
    // An undefined transient distance is dropped, so it can neither replace the cached one nor
    // stand in for a missing one.
    if (!std::isnan(t)) distance = distance ? std::min(*distance, t) : t;
  }
  return distance;
}

std::optional<std::string> is_unclaimed_segment(SpeakerMatcher& matcher,
                                                const transcript::Segment& segment) {
  // Absent here looks the same to the caller as a segment that a voice claimed.
  if (!segment.embedding) return std::nullopt;
  const auto embedding = inference::embedding_from_blob(*segment.embedding);
  // The line's length changes the verdict: a lone voice at 0.45 claims a 3-second line under the
  // short-probe limits but not a 10-second one under Normal.
  const MatchMode mode = mode_for_duration(segment.end_time - segment.start_time);
  const MatchDecision decision = score_speakers(matcher, embedding, {}, mode);
  if (decision.speaker_id) return std::nullopt;
  return segment.id;
}

OrderedJson assignment_payload(const SegmentAssignment& assignment,
                               std::optional<std::int32_t> color) {
  // Keys in ascending byte order of their names.
  OrderedJson json = OrderedJson::object();
  // The statements follow the key order, so a new key belongs at its sorted place. The
  // assignment's `rule` is not part of the payload.
  json["assignmentKind"] = assignment_kind_name(assignment.kind);
  json["confidence"] = assignment.confidence
                           ? transcript::single_precision_json(*assignment.confidence)
                           : OrderedJson(nullptr);
  json["manualAssignment"] = assignment.kind == AssignmentKind::Manual;
  json["runnerUp"] = nullptr;
  json["segmentId"] = assignment.segment_id;
  json["speakerColor"] = optional_json(color);
  json["speakerId"] = assignment.speaker_id;
  json["speakerLabel"] = optional_json(assignment.speaker_label);
  return json;
}

std::optional<LivePick> forget_live_pick(LivePickState& picks, std::string_view segment_id) {
  auto table = picks.lock();
  auto it = table->picks.find(segment_id);
  if (it == table->picks.end()) return std::nullopt;
  // Moved out first, because the erase destroys the stored pick.
  LivePick pick = std::move(it->second);
  table->picks.erase(it);
  return pick;
}

float distance_confidence(float distance) {
  // Distance 0.1 gives 0.75; from 0.4 on the result is 0, and the clamp keeps a larger distance
  // from going negative.
  return std::clamp(1.0f - distance / kLockConfidenceSpan, 0.0f, 1.0f);
}

} // namespace vorma::app::speaker
