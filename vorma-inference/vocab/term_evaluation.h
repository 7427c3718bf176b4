// The acoustic judgement of one vocabulary candidate ("CTC-vs-CTC"): over the
// candidate's stretch of audio, the term's tokens, given a head start that grows
// with their number, must score strictly higher than the tokens of the words the
// recogniser wrote. Also the types a term scan shares with it and the counters of
// rejected candidates that the rescoring logs.
//
//   std::vector<AcceptedCandidate> accepted;
//   ScanCounters counters;
//   evaluate_term(BoosterTuning{}, context, candidate, candidate.similarity, accepted, counters);
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "vorma-inference/asr_variant.h"
#include "vorma-inference/vocab/bpe_tokenizer.h"
#include "vorma-inference/vocab/term_spotter.h"

namespace vorma::inference::vocab {

// The four fixed tuning values every booster carries.
struct BoosterTuning {
  std::uint64_t min_term_chars = 3;
  // A term scoring below this mean log-probability per token is never taken.
  float acoustic_floor = -8.0f;
  // Terms longer than this many tokens get a larger head start.
  std::uint64_t length_bonus_reference = 3;
  bool length_bonus = true;
};

struct ScanConfig {
  // Seconds added on both sides of a candidate's stretch before scoring.
  double pad_seconds = 0.5;
  // The term's head start over the original words.
  float margin = 2.5f;
  float similarity_floor = 0.6f;
};

// One transcript word as the scan sees it, in seconds.
struct VocabWord {
  std::string text;
  double start = 0.0;
  double end = 0.0;

  bool operator==(const VocabWord&) const = default;
};

struct VocabCandidate {
  std::string original_phrase; // the stretch's words as they stand, single spaces
  std::string term_text;
  std::vector<std::uint32_t> term_tokens;
  std::vector<std::size_t> word_indices;
  std::size_t word_count = 0;
  double start = 0.0; // seconds: start of the first word
  double end = 0.0;   // seconds: end of the last word
  float similarity = 0.0f;
};

struct TermVerdict {
  std::string term_text;
  std::string message;
  float original_score = -std::numeric_limits<float>::infinity(); // -inf: not computed
  float boosted_score = 0.0f;
  bool accepted = false;
};

struct AcceptedCandidate {
  VocabCandidate candidate;
  TermVerdict verdict;
  float similarity = 0.0f;
};

struct Rejection {
  std::string original_phrase;
  std::string term_text;
  std::string reason; // the verdict's message
  float similarity = 0.0f;
};

// Rejections beyond this many in one scan are only counted.
inline constexpr std::size_t kItemisedRejections = 16;

struct ScanCounters {
  std::vector<Rejection> rejections; // at most 16 itemised
  std::uint64_t terms_in_pool = 0;
  std::uint64_t too_short = 0;
  std::uint64_t no_detection = 0;
  std::uint64_t untokenizable = 0;
  std::uint64_t evaluated = 0;
  std::uint64_t replaced = 0;
  std::uint64_t superseded = 0;
  std::uint64_t rejections_not_itemised = 0;

  std::uint64_t rejected() const { return rejections_not_itemised + rejections.size(); }
};

// What the judgement of one scan reads: borrowed from the scan for its duration.
struct EvaluationContext {
  std::span<const VocabWord> words;
  const CtcLogProbs* log_probs = nullptr; // null reads as an empty matrix
  double seconds_per_frame = 0.08;        // taken as at least 0.001
  std::span<const Detection> detections;
  ScanConfig config;
  const BpeTokenizer* tokenizer = nullptr;
};

// The frames [first, last) a candidate is scored over: its times rounded to
// frames and widened by the pad on both sides, bounded by the matrix.
struct FrameWindow {
  std::uint32_t first = 0;
  std::int32_t last = 0;

  bool operator==(const FrameWindow&) const = default;
};
FrameWindow candidate_frame_window(double start, double end, double pad_seconds,
                                   double seconds_per_frame, std::size_t frame_count);

// The term's head start for its token count.
float term_margin(const BoosterTuning& tuning, float margin, std::size_t token_count);

// Appends the candidate to `accepted` when its term wins, else records the
// rejection; counts it as evaluated. Never fails.
void evaluate_term(const BoosterTuning& tuning, const EvaluationContext& context,
                   const VocabCandidate& candidate, float similarity,
                   std::vector<AcceptedCandidate>& accepted, ScanCounters& counters);

} // namespace vorma::inference::vocab
