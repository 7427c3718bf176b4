// Vocabulary rescoring of a committed text: gives the user's terms a chance to
// correct the batch recogniser's final text where the CTC acoustics favour the
// term over the words it would replace. Never fails: whatever goes wrong leaves
// the text as it was.
//
//   RescoreResult result;
//   rescore_with_vocabulary(result, vocabulary, std::move(input), "commit Microphone");
//   committed.text = std::move(result.text);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/vocab/bpe_tokenizer.h"
#include "vorma-inference/vocab/term_scan.h"
#include "vorma-inference/vocab/term_spotter.h"
#include "vorma-inference/vocab/vocabulary_term.h"
#include "vorma-inference/word_timings.h"

namespace vorma::inference::vocab {

inline constexpr std::string_view kVocabStateTarget = "vorma_engine::vocab_state";
inline constexpr std::string_view kRescorerTarget = "vorma_inference::vocab::rescorer";
// Encoder frames of the batch recogniser's token times.
inline constexpr double kTokenFrameSeconds = 0.08;

// Finds the booster's terms in a CTC matrix or in raw audio (the loaded bundle's
// spotter). Shared read-only by every caller.
class VocabSpotter {
public:
  virtual ~VocabSpotter() = default;
  virtual SpotResult spot_matrix(CtcLogProbs log_probs,
                                 std::span<const VocabularyTerm> terms) const = 0;
  virtual vorma::Result<SpotResult> spot_audio(std::span<const float> audio,
                                               std::span<const VocabularyTerm> terms) const = 0;
};

// The spotter of a loaded bundle: its own tokenizer and its windowed CTC run, no
// threshold.
class BundleSpotter final : public VocabSpotter {
public:
  BundleSpotter(const BpeTokenizer& tokenizer, CtcLogProbsSource log_probs_of)
      : tokenizer_(tokenizer), log_probs_of_(std::move(log_probs_of)) {}
  SpotResult spot_matrix(CtcLogProbs log_probs,
                         std::span<const VocabularyTerm> terms) const override;
  vorma::Result<SpotResult> spot_audio(std::span<const float> audio,
                                       std::span<const VocabularyTerm> terms) const override;

private:
  const BpeTokenizer& tokenizer_;
  CtcLogProbsSource log_probs_of_;
};

// What rescoring reads of the caller's vocabulary state; everything is borrowed.
struct RescoreBooster {
  std::span<const VocabularyTerm> terms;
  BoosterTuning tuning;
  const VocabSpotter* spotter = nullptr;
};

struct RescoreVocabulary {
  std::optional<RescoreBooster> booster;
  const BpeTokenizer* tokenizer = nullptr; // for the original phrases; may be absent
};

struct RescoreInput {
  std::string text;
  std::optional<CtcLogProbs> log_probs; // kept by the fast tier's CTC recogniser
  std::vector<float> audio;             // 16 kHz mono
  std::vector<std::uint32_t> token_ids;
  std::vector<std::size_t> token_frames; // one encoder frame per token
  const TokenVocab* token_vocab = nullptr;
  std::optional<std::string> language;
};

struct RescoreResult {
  std::string text;
  std::chrono::nanoseconds took{0}; // zero when skipped before starting
};

// No language, or one starting with "en" (ASCII case-insensitive, two bytes at least).
bool vocab_language_ok(const std::optional<std::string>& language);

std::string format_scan_counters(const ScanCounters& counters);

// The timed pieces of the recogniser's tokens; none when the frame count differs.
std::vector<TimedPiece> timed_pieces(std::span<const std::uint32_t> token_ids,
                                     std::span<const std::size_t> token_frames,
                                     const TokenVocab& token_vocab);

void rescore_with_vocabulary(RescoreResult& result, const RescoreVocabulary& vocabulary,
                             RescoreInput input, std::string_view label,
                             const TermEvaluator& evaluate = TermEvaluator(evaluate_term));

} // namespace vorma::inference::vocab
