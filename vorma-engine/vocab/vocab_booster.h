// The armed vocabulary boost of one consumer (a commit worker or the dictation
// bundle): its own copy of the terms, the attached spotter and what the consumer
// adds. There is no booster without terms or without a spotter; the owner makes
// a new one whenever either changes. Terms are not pre-tokenised: spotting takes
// their stored ids, else encodes them with the bundle's tokenizer.
//
//   auto booster = make_vocab_booster(terms, bundle.spotter);
//   if (booster) rescore(*booster, ...);  // else recognition runs unboosted
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "vorma-engine/vocab/ctc_bundle.h"
#include "vorma-inference/vocab/term_evaluation.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::engine::vocab {

struct VocabBooster {
  std::vector<inference::vocab::VocabularyTerm> terms;
  TermSpotterHandle spotter;
  // The commit worker's fixed tuning values.
  inference::vocab::BoosterTuning tuning{};
  // The dictation bundle's shared tokenizer; null for a commit worker.
  inference::vocab::BpeTokenizerHandle tokenizer{};
};

inline std::optional<VocabBooster>
make_vocab_booster(std::vector<inference::vocab::VocabularyTerm> terms, TermSpotterHandle spotter,
                   inference::vocab::BoosterTuning tuning = {},
                   inference::vocab::BpeTokenizerHandle tokenizer = {}) {
  if (terms.empty() || !spotter) return std::nullopt;
  return VocabBooster{std::move(terms), std::move(spotter), tuning, std::move(tokenizer)};
}

} // namespace vorma::engine::vocab
