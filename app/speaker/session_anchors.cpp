/*
 * Builds a set of anchor voices and unknown voices from a meeting's earlier lines and weighs the
 * voice bank's decision against it. match_with_anchors runs the veto first and looks for the
 * nearest anchor only when no speaker is left. Both steps get the set through
 * load_session_anchors_once, which keeps it in the SessionAnchors passed by reference. The
 * exclusion, cut-off and overrides must therefore be in place before the first query that needs
 * the set.
 */
#include "app/speaker/session_anchors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::session_anchors";

// Anchors per speaker, and unattributed voices, that enter a set.
constexpr int kRowsPerGroup = 10;

// A key whose integer order is the IEEE total order of the double, so that a
// stray NaN start time sorts somewhere fixed instead of breaking the sort.
std::int64_t total_order_key(double value) {
  // The shift smears the sign bit, so the xor flips the lower 63 bits of negatives only, reversing
  // their order. For example -0.0 becomes -1 and sorts just below +0.0, which stays 0.
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Each line's last recorded override, found by its id: a sweep over a long
// meeting records one per change and looks them up for every anchor row.
std::unordered_map<std::string_view, const AnchorOverride*>
last_overrides(std::span<const AnchorOverride> overrides) {
  // Keys and pointers refer into the caller's overrides, so the map must not outlive them.
  std::unordered_map<std::string_view, const AnchorOverride*> last;
  last.reserve(overrides.size());
  for (const AnchorOverride& override_ : overrides)
    last[override_.segment_id] = &override_;
  return last;
}

// One speaker's nearest anchor; the label is the one carried by that anchor, not by the speaker's
// newest line.
struct SpeakerBest {
  std::string speaker_id;
  std::optional<std::string> label;
  float distance;
};

} // namespace

AnchorSet build_anchor_set(std::span<const store::SessionAnchor> rows,
                           const std::optional<std::string>& exclude_segment_id,
                           std::optional<double> anchor_cutoff,
                           std::span<const AnchorOverride> overrides) {
  std::vector<const store::SessionAnchor*> ordered;
  ordered.reserve(rows.size());
  for (const auto& row : rows)
    if (!exclude_segment_id || row.segment_id != *exclude_segment_id) ordered.push_back(&row);
  // Newest first, so the per-group limit below keeps the latest lines. Rows with the same start
  // time keep the order they came in.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    return total_order_key(a->start_time) > total_order_key(b->start_time);
  });

  AnchorSet set;
  const auto last = last_overrides(overrides);
  // The empty key counts the unattributed rows as a group of their own. Rows skipped as weak or
  // past the cut-off are never counted, so they use up no place.
  std::map<std::optional<std::string>, int> taken;
  for (const auto* row : ordered) {
    std::optional<std::string> speaker = row->speaker_id;
    std::optional<std::string> label = row->label;
    bool strong = row->strong;
    bool anchor_matched = row->anchor_matched;
    const auto found = last.find(row->segment_id);
    const AnchorOverride* override_ = found == last.end() ? nullptr : found->second;
    if (override_) {
      speaker = override_->speaker_id;
      label = override_->label;
      strong = override_->strong;
      anchor_matched = override_->anchor_matched;
    }
    // A line the sweep has just unattributed is an unknown voice whatever it was.
    const bool cleared = override_ && !override_->speaker_id;
    // A cleared row bypasses both tests: its strength and anchor match described an attribution it
    // no longer has.
    if (!cleared) {
      if (speaker && !strong) continue;
      if (anchor_matched && anchor_cutoff && *anchor_cutoff < row->start_time) continue;
    }
    int& count = taken[speaker];
    if (count >= kRowsPerGroup) continue;
    ++count;
    // Decoded only for rows that enter the set. The speaker is moved out below, so it must have
    // served as the counting key before this.
    auto embedding = inference::embedding_from_blob(row->embedding);
    if (speaker)
      set.anchors.push_back({std::move(*speaker), std::move(embedding), std::move(label)});
    else
      set.unknown_voices.push_back(std::move(embedding));
  }
  return set;
}

// The reference points into the context and lasts only as long as its loaded set. Rows given by
// the caller take precedence over the pool.
const AnchorSet& load_session_anchors_once(SessionAnchors& anchors) {
  if (anchors.loaded) return *anchors.loaded;
  if (!anchors.enabled) {
    anchors.loaded.emplace();
  } else if (anchors.rows) {
    anchors.loaded = build_anchor_set(*anchors.rows, anchors.exclude_segment_id,
                                      anchors.anchor_cutoff, anchors.overrides);
  } else if (anchors.pool) {
    auto rows = store::fetch_session_anchors(*anchors.pool, anchors.meeting_id, anchors.source,
                                             anchors.before);
    if (rows) {
      anchors.loaded = build_anchor_set(*rows, anchors.exclude_segment_id, anchors.anchor_cutoff,
                                        anchors.overrides);
    } else {
      log::warn(kTarget, "Session anchors unavailable, matching on the bank alone: {}",
                rows.error().message);
      // The empty set is stored like a good one, so a failed read is neither retried nor logged
      // again for this context.
      anchors.loaded.emplace();
    }
  } else {
    anchors.loaded.emplace();
  }
  return *anchors.loaded;
}

// Reads nothing yet: only the pool's address is kept, so the pool must still exist when the set is
// first needed.
SessionAnchors SessionAnchors::live(database::DbPool& pool, std::string meeting_id,
                                    std::string source, double start_time) {
  SessionAnchors anchors;
  anchors.pool = &pool;
  anchors.meeting_id = std::move(meeting_id);
  anchors.source = std::move(source);
  anchors.before = start_time;
  return anchors;
}

float unknown_voice_distance(SessionAnchors& anchors, std::span<const float> embedding) {
  // Starting at infinity makes an empty list compare as farther than any finite distance; NaN
  // distances are passed over.
  float nearest = std::numeric_limits<float>::infinity();
  for (const auto& voice : load_session_anchors_once(anchors).unknown_voices) {
    const float d = inference::cosine_distance(embedding, voice);
    if (!std::isnan(d)) nearest = std::min(nearest, d);
  }
  return nearest;
}

MatchDecision short_probe_veto(SessionAnchors& anchors, MatchDecision decision,
                               std::span<const float> embedding) {
  // Other decisions return before the set is touched, which spares them the database read.
  if (!decision.short_probe) return decision;
  const float unknown = unknown_voice_distance(anchors, embedding);
  // The unknown voice must be strictly farther: 0.4375 against 0.4375 is vetoed. A decision
  // without a distance is vetoed too.
  if (decision.distance && unknown > *decision.distance) return decision;
  log::debug(kTarget, "Short-probe accept vetoed: {} (id={}) distance={:.4f} unknown={:.4f}",
             decision.label.value_or("?"), short_id(decision.speaker_id.value_or("")),
             decision.distance.value_or(std::numeric_limits<float>::quiet_NaN()), unknown);
  return {};
}

// A vetoed decision arrives here empty and gets the same chance of rescue as one the bank
// rejected. Without a rescue, the decision left by the veto is returned.
MatchDecision match_with_anchors(SessionAnchors& anchors, MatchDecision bank,
                                 std::span<const float> embedding, MatchMode mode) {
  MatchDecision decided = short_probe_veto(anchors, std::move(bank), embedding);
  if (decided.speaker_id) return decided;

  const AnchorSet& set = load_session_anchors_once(anchors);
  std::vector<SpeakerBest> bests;
  for (const auto& anchor : set.anchors) {
    const float d = inference::cosine_distance(embedding, anchor.embedding);
    // One entry per speaker, replaced in place by a nearer anchor, so the second entry after
    // sorting is a different person.
    auto it = std::find_if(bests.begin(), bests.end(),
                           [&](const SpeakerBest& b) { return b.speaker_id == anchor.speaker_id; });
    if (it == bests.end())
      bests.push_back({anchor.speaker_id, anchor.label, d});
    else if (d < it->distance)
      *it = {anchor.speaker_id, anchor.label, d};
  }
  if (bests.empty()) return decided;
  // Entries start in the set's order, newest first, so on equal distances the speaker with the
  // more recent anchor wins.
  std::stable_sort(bests.begin(), bests.end(), [](const SpeakerBest& a, const SpeakerBest& b) {
    return a.distance < b.distance;
  });

  const float best = bests.front().distance;
  const float unknown = unknown_voice_distance(anchors, embedding);
  // Both comparisons are strict: an anchor exactly at the threshold, or exactly as far as the
  // nearest unknown voice, rescues nothing.
  if (!(best < match_limits(mode).threshold) || !(best < unknown)) return decided;

  const SpeakerBest& winner = bests.front();
  log::debug(kTarget, "Anchor rescue: {} (id={}) distance={:.4f} unknown={:.4f}",
             winner.label.value_or("?"), short_id(winner.speaker_id), best, unknown);
  MatchDecision rescued;
  rescued.speaker_id = winner.speaker_id;
  rescued.label = winner.label;
  // With a single speaker the runner-up fields and the margin stay unset. With distances 0.3125
  // and 0.5625 the margin is 0.25.
  if (bests.size() > 1) {
    rescued.runner_up_speaker_id = bests[1].speaker_id;
    rescued.runner_up_label = bests[1].label;
    rescued.runner_up_distance = bests[1].distance;
    rescued.margin = bests[1].distance - best;
  }
  rescued.distance = best;
  // A rescue as far out as a short-probe accept is as doubtful, and says so.
  rescued.short_probe = best >= kShortProbeFloor;
  rescued.match_rule = MatchRule::Anchor;
  return rescued;
}

} // namespace vorma::app::speaker
