// The decision stage of vocabulary rescoring: for every term the spotter heard,
// find transcript stretches that look like the term (or one of its aliases) and
// lie where it was heard, have each judged acoustically, and apply the winners to
// the words without overlaps.
//
//   ScanOutcome out = scan_terms(terms, tuning, text, pieces, view, ScanConfig{}, tokenizer);
//   if (out.changed) text = out.text;
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-inference/asr_variant.h"
#include "vorma-inference/vocab/bpe_tokenizer.h"
#include "vorma-inference/vocab/term_evaluation.h"
#include "vorma-inference/vocab/term_spotter.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::inference::vocab {

// Judges one candidate: appends it to `accepted` or records a rejection in
// `counters` (and counts it as evaluated). `evaluate_term` unless a test stands in.
using TermEvaluator =
    std::function<void(const BoosterTuning&, const EvaluationContext&, const VocabCandidate&,
                       float similarity, std::vector<AcceptedCandidate>&, ScanCounters&)>;

// One recognised token with its times.
struct TimedPiece {
  std::string text; // the vocabulary piece, "▁" where a word starts
  double start = 0.0;
  double end = 0.0;
  std::uint32_t token_id = 0;
};

// What the spotter searched and found.
struct SpotView {
  CtcLogProbs log_probs;
  std::vector<Detection> detections;
  double seconds_per_frame = 0.08; // at least 0.001
};

struct Replacement {
  std::string original_phrase;
  std::string verdict_message;
  std::string replacement_text;
  float boosted_score = 0.0f;
  float original_score = 0.0f;
};

struct ScanOutcome {
  std::string text;
  std::vector<Replacement> replacements;
  ScanCounters counters;
  bool changed = false;
};

// Pieces joined into timed words: "▁" (or a leading space) opens a word, other
// pieces extend it; "<pad>", "<blank>" and empty pieces are skipped.
std::vector<VocabWord> words_from_pieces(std::span<const TimedPiece> pieces);

// Never fails. With no words or an empty matrix, the text comes back unchanged with
// all counters zero. `tokenizer` may be null.
ScanOutcome scan_terms(std::span<const VocabularyTerm> terms, const BoosterTuning& tuning,
                       std::string_view text, std::span<const TimedPiece> pieces,
                       const SpotView& view, const ScanConfig& config,
                       const BpeTokenizer* tokenizer,
                       const TermEvaluator& evaluate = TermEvaluator(evaluate_term));

} // namespace vorma::inference::vocab
