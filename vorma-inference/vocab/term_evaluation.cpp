/*
 * Decides whether a spotted term may replace the words recognised at the same place. evaluate_term
 * turns the candidate's times into a padded frame window, scores the term's tokens and the
 * original phrase's tokens over that window, and lets the term win if its score plus a margin is
 * higher. The outcome goes either to the accepted list or, through reject, to the counters, which
 * keep a limited number of rejections in detail and count the rest.
 */
#include "vorma-inference/vocab/term_evaluation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace vorma::inference::vocab {

namespace {

// Half away from zero, saturated to i32, NaN as 0.
std::int64_t rounded_i32(double value) {
  // NaN has to go first, and the limits before the cast: converting a NaN or an out-of-range
  // double to an integer is undefined.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int64_t>(r);
}

void reject(const VocabCandidate& candidate, std::string message, float similarity,
            ScanCounters& counters) {
  if (counters.rejections.size() < kItemisedRejections)
    counters.rejections.push_back(
        {candidate.original_phrase, candidate.term_text, std::move(message), similarity});
  else
    ++counters.rejections_not_itemised;
}

} // namespace

// With 0.08 s frames, a pad of 0.5 s is 6 frames (6.25 rounded), so 1.2 to 2.4 s becomes 15 - 6 =
// 9 to 30 + 6 = 36. The sums are held in 64 bits because two saturated i32 values can overflow 32.
FrameWindow candidate_frame_window(double start, double end, double pad_seconds,
                                   double seconds_per_frame, std::size_t frame_count) {
  const double fs = std::max(seconds_per_frame, 0.001);
  const std::int64_t pad = rounded_i32(pad_seconds / fs);
  const std::int64_t first = rounded_i32(start / fs) - pad;
  std::int64_t last = rounded_i32(end / fs) + pad;
  last = std::min<std::int64_t>(last, static_cast<std::int64_t>(std::min<std::size_t>(
                                          frame_count, std::numeric_limits<std::int32_t>::max())));
  last = std::clamp<std::int64_t>(last, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
  // A start before the recording becomes 0. The start is not capped by the frame count, so a
  // candidate past the matrix gives a first beyond last.
  return {first > 0 ? static_cast<std::uint32_t>(first) : 0u, static_cast<std::int32_t>(last)};
}

float term_margin(const BoosterTuning& tuning, float margin, std::size_t token_count) {
  // The reference must be above 0 because it divides below, and a term no longer than it keeps the
  // plain margin.
  if (tuning.length_bonus && tuning.length_bonus_reference > 0 &&
      token_count > tuning.length_bonus_reference) {
    const float ratio =
        static_cast<float>(token_count) / static_cast<float>(tuning.length_bonus_reference);
    // Grows with the logarithm of the length: at a reference of 3, 6 tokens turn a margin of 2.5
    // into 3.25 and 12 tokens into 4.0.
    margin *= std::log2(ratio) * 0.3f + 1.0f;
  }
  return margin;
}

void evaluate_term(const BoosterTuning& tuning, const EvaluationContext& context,
                   const VocabCandidate& candidate, float similarity,
                   std::vector<AcceptedCandidate>& accepted, ScanCounters& counters) {
  ++counters.evaluated;
  static const CtcLogProbs kNoFrames{};
  const CtcLogProbs& matrix = context.log_probs != nullptr ? *context.log_probs : kNoFrames;
  const FrameWindow window =
      candidate_frame_window(candidate.start, candidate.end, context.config.pad_seconds,
                             context.seconds_per_frame, matrix.frames);

  const float term_score = dp_score(matrix, candidate.term_tokens, window.first, window.last).score;
  // The finite check is needed besides the floor, since NaN < floor is false and would pass.
  if (!std::isfinite(term_score) || term_score < tuning.acoustic_floor) {
    reject(candidate,
           fmt::format("below acoustic floor: '{}'={:.2f} < {:.2f}", candidate.term_text,
                       term_score, tuning.acoustic_floor),
           similarity, counters);
    return;
  }

  // Added after the floor check, so the margin cannot lift a term over the floor.
  const float boosted =
      term_score + term_margin(tuning, context.config.margin, candidate.term_tokens.size());
  if (context.tokenizer == nullptr) {
    reject(candidate, "no tokenizer available \u2014 vocab score not comparable", similarity,
           counters);
    return;
  }
  const std::vector<std::int32_t> encoded =
      bpe_encode(*context.tokenizer, candidate.original_phrase);
  if (encoded.empty()) {
    reject(candidate,
           fmt::format("empty tokens for original phrase '{}'", candidate.original_phrase),
           similarity, counters);
    return;
  }
  const std::vector<std::uint32_t> original_tokens(encoded.begin(), encoded.end());
  // Scored over the same window as the term but without a margin, so the two scores differ by
  // tokens and boost alone.
  const float original_score = dp_score(matrix, original_tokens, window.first, window.last).score;
  // Strict, so a tie keeps the recognised words.
  const bool wins = boosted > original_score;
  std::string message = fmt::format(
      "{}: '{}'={:.2f} {} '{}'={:.2f}",
      candidate.word_count >= 2 ? "CTC-vs-CTC (multi-word)" : "CTC-vs-CTC", candidate.term_text,
      boosted, wins ? ">" : "\u2264", candidate.original_phrase, original_score);
  if (wins) {
    // Acceptance is a proposal: counters.replaced is not touched here.
    accepted.push_back(
        {candidate,
         TermVerdict{candidate.term_text, std::move(message), original_score, boosted, true},
         similarity});
    return;
  }
  reject(candidate, std::move(message), similarity, counters);
}

} // namespace vorma::inference::vocab
