// Keyword spotting over CTC log-probabilities: the dynamic-programming core that
// places a term's tokens, in order and one frame each, on strictly increasing
// frames for the greatest summed log-probability; the span scorer built on it;
// and spotting a list of vocabulary terms in a matrix or in raw audio.
//
//   SpotResult found = spot_terms(std::move(log_probs), terms, tokenizer, std::nullopt);
//   for (const Detection& d : found.detections) ... d.term.text, d.start_seconds ...
//   DpSpan span = dp_score(found.log_probs, tokens, first_frame, last_frame);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/vocab/bpe_tokenizer.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::inference::vocab {

// A token id that takes one frame at no cost.
inline constexpr std::uint32_t kWildcardToken = std::numeric_limits<std::uint32_t>::max();
// Marks a cell no placement reaches (the most negative finite f32).
inline constexpr float kUnreachableScore = std::numeric_limits<float>::lowest();
inline constexpr float kDefaultSpotThreshold = -15.0f;
// The threshold is lowered by this much for every token beyond the third.
inline constexpr float kThresholdReliefPerToken = 1.0f;
inline constexpr std::size_t kMinTermChars = 3;
inline constexpr double kSecondsPerFrame = 0.08;

// S, P and Q of one alignment, (T + 1) rows by (K + 1) columns. S(g, i) is the best
// total log-probability of placing the first i tokens on frames 0..g-1; P(g, i) is
// the frame where that path placed its latest token and Q(g, i) that frame plus one.
struct DpMatrices {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> score;
  std::vector<std::size_t> placed; // P
  std::vector<std::size_t> after;  // Q

  float s(std::size_t g, std::size_t i) const { return score[g * cols + i]; }
  std::size_t p(std::size_t g, std::size_t i) const { return placed[g * cols + i]; }
  std::size_t q(std::size_t g, std::size_t i) const { return after[g * cols + i]; }
};

struct DpSpan {
  std::size_t start_frame = 0;
  std::size_t end_frame = 0;
  float score = 0.0f;

  bool operator==(const DpSpan&) const = default;
};

struct Detection {
  VocabularyTerm term;
  std::size_t frame_count = 0; // of the matrix it was found in
  std::size_t start_frame = 0;
  std::size_t end_frame = 0;
  double start_seconds = 0.0;
  double end_seconds = 0.0;
  float score = 0.0f; // mean log-probability per real (non-wildcard) token
};

struct SpotResult {
  std::vector<Detection> detections;
  // The matrix that was searched, handed back for scoring candidates on it.
  CtcLogProbs log_probs;
  double seconds_per_frame = 0.0; // 0.08, or 0 for the empty result
  std::size_t frame_count = 0;
};

// Aligns `tokens` (K >= 1) over `frame_count` frames of `log_probs` starting at
// `first_frame`. Frames beyond the matrix are not read.
DpMatrices dp_align(const CtcLogProbs& log_probs, std::size_t first_frame, std::size_t frame_count,
                    std::span<const std::uint32_t> tokens);

// Best placement of `tokens` within frames [start, end) of the matrix (end clipped to
// its length, a negative end read as 0): the frame of the last token, that frame plus
// one, and the mean score per real token. {start, start, -inf} when the span is empty
// or shorter than the token sequence.
DpSpan dp_score(const CtcLogProbs& log_probs, std::span<const std::uint32_t> tokens,
                std::uint32_t start_frame, std::int32_t end_frame);

// Spots each term (its `ctcTokenIds`, else `tokenIds`, else its text through the
// tokenizer) in the matrix, which is handed back in the result. Terms shorter than 3
// characters, without tokens or longer than the matrix have no detection.
SpotResult spot_terms(CtcLogProbs log_probs, std::span<const VocabularyTerm> terms,
                      const BpeTokenizer& tokenizer, std::optional<float> threshold);

// Turns audio into CTC log-probabilities (the bundle's windowed run).
using CtcLogProbsSource = std::function<vorma::Result<CtcLogProbs>(std::span<const float>)>;

// Spots terms in raw audio: empty audio or an empty term list give the empty result
// without running the models; an error of `log_probs_of` is passed on.
vorma::Result<SpotResult> ctc_windowed_spot(std::span<const float> audio,
                                            std::span<const VocabularyTerm> terms,
                                            const BpeTokenizer& tokenizer,
                                            std::optional<float> threshold,
                                            const CtcLogProbsSource& log_probs_of);

} // namespace vorma::inference::vocab
