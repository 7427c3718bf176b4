/*
 * Sorts one speaker's lines on one channel into those to cluster and those that only count as
 * speech time. Each line passes the fixed conditions first and the ambiguity check second. If too
 * many remain, candidate_order ranks them, and the kept ones go back into segment order.
 */
#include "app/speaker/voice_refs/candidate_screen.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/speaker/clip_extractor.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {

namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::candidate_screen";

// Every condition but the ambiguity flag.
bool qualifies_but_for_ambiguity(const transcript::Segment& segment, std::string_view source,
                                 std::string_view speaker_id) {
  // The optionals are tested before they are read. A NaN duration fails the comparison and is
  // rejected here.
  return segment.source == source && segment.speaker_id && *segment.speaker_id == speaker_id &&
         segment.end_time - segment.start_time >= kMinReferenceSeconds && segment.embedding &&
         !segment.embedding->empty() && !segment.redacted;
}

} // namespace

bool candidate_order(std::span<const Candidate> candidates, std::size_t a, std::size_t b) {
  const Candidate& x = candidates[a];
  const Candidate& y = candidates[b];
  if (x.pickable != y.pickable) return x.pickable;
  // screen_candidates lets no NaN through, so this guard matters to direct callers.
  if (!std::isnan(x.duration) && !std::isnan(y.duration) && x.duration != y.duration)
    return x.duration > y.duration;
  return a < b;
}

ScreenedCandidates screen_candidates(std::span<const transcript::Segment> segments,
                                     std::string_view source, std::string_view speaker_id,
                                     double audio_start) {
  ScreenedCandidates out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const transcript::Segment& segment = segments[i];
    if (!qualifies_but_for_ambiguity(segment, source, speaker_id)) continue;
    if (segment.embedding_ambiguous) {
      // Reached only when ambiguity is the sole obstacle, which lets the caller tell this from
      // having no suitable line.
      out.ambiguous = true;
      continue;
    }
    out.candidates.push_back({i, segment.end_time - segment.start_time,
                              inference::embedding_from_blob(*segment.embedding),
                              segment.start_time >= audio_start});
  }
  const std::size_t n = out.candidates.size();
  if (n <= kMaxClusteredCandidates) return out;

  log::info(kTarget,
            "auto-enrol: channel {} has {} qualifying segments; clustering {} (pickable first, "
            "then longest)",
            source, n, kMaxClusteredCandidates);
  // Positions are sorted instead of the candidates, which keeps the segment order for the split
  // below.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return candidate_order(out.candidates, a, b);
  });
  std::vector<bool> clustered(n, false);
  for (std::size_t k = 0; k < kMaxClusteredCandidates; ++k)
    clustered[order[k]] = true;

  std::vector<Candidate> kept;
  kept.reserve(kMaxClusteredCandidates);
  // The early return above guarantees that n exceeds the cap, so the subtraction cannot wrap.
  out.overflow.reserve(n - kMaxClusteredCandidates);
  for (std::size_t i = 0; i < n; ++i) {
    Candidate& candidate = out.candidates[i];
    if (clustered[i])
      kept.push_back(std::move(candidate));
    else
      out.overflow.push_back({candidate.duration, std::move(candidate.embedding)});
  }
  // The old list holds moved-from embeddings by now and must be replaced.
  out.candidates = std::move(kept);
  return out;
}

} // namespace vorma::app::speaker
