// The vocabulary state a consumer of finished speech rescores with (a lane's
// commit worker, the dictation batch thread): the terms, the attached spotter
// and tokenizer, and the booster armed from them with the commit tuning. Plain
// data of the owning thread.
//
//   CommitVocabState vocab;
//   vocab.terms = terms; vocab.spotter = bundle.spotter; rebuild_commit_booster(vocab);
//   auto rescored = rescore_committed_text(vocab, std::move(input), "commit Microphone");
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "vorma-engine/vocab/ctc_bundle.h"
#include "vorma-engine/vocab/vocab_booster.h"
#include "vorma-inference/vocab/rescoring.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::engine {

// Minimum term length 3, acoustic floor -8, length bonus over 3 tokens, on.
inline constexpr inference::vocab::BoosterTuning kCommitBoosterTuning{3, -8.0f, 3, true};

struct CommitVocabState {
  std::vector<inference::vocab::VocabularyTerm> terms;
  std::optional<vocab::VocabBooster> booster;
  vocab::TermSpotterHandle spotter;
  inference::vocab::BpeTokenizerHandle tokenizer;
};

// The booster becomes a copy of the terms with the spotter and the commit
// tuning, or none without terms or without a spotter.
void rebuild_commit_booster(CommitVocabState& state);

// `rescore_with_vocabulary` over the state's booster and tokenizer; never fails.
inference::vocab::RescoreResult
rescore_committed_text(const CommitVocabState& state, inference::vocab::RescoreInput input,
                       std::string_view label,
                       const inference::vocab::TermEvaluator& evaluate =
                           inference::vocab::TermEvaluator(inference::vocab::evaluate_term));

} // namespace vorma::engine
