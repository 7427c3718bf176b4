/*
 * Arms the vocabulary booster from the state's terms and spotter, and rescores committed text with
 * what the state holds at that moment. A change to the terms or the spotter reaches the rescoring
 * only after the booster is rebuilt.
 */
#include "vorma-engine/lane/commit_vocab_state.h"

#include <utility>

namespace vorma::engine {

namespace vi = inference::vocab;

void rebuild_commit_booster(CommitVocabState& state) {
  state.booster = vocab::make_vocab_booster(state.terms, state.spotter, kCommitBoosterTuning);
}

vi::RescoreResult rescore_committed_text(const CommitVocabState& state, vi::RescoreInput input,
                                         std::string_view label,
                                         const vi::TermEvaluator& evaluate) {
  vi::RescoreResult result;
  vi::RescoreVocabulary vocabulary;
  vocabulary.tokenizer = state.tokenizer.get();
  // Declared outside the branch because the booster below keeps a pointer to it until the
  // rescoring call returns.
  std::optional<vi::BundleSpotter> spotter;
  if (state.booster) {
    const vocab::TermSpotterHandle& bundle = state.booster->spotter;
    spotter.emplace(bundle->tokenizer(),
                    [bundle](std::span<const float> audio) { return bundle->log_probs(audio); });
    vocabulary.booster = vi::RescoreBooster{state.booster->terms, state.booster->tuning, &*spotter};
  }
  vi::rescore_with_vocabulary(result, vocabulary, std::move(input), label, evaluate);
  return result;
}

} // namespace vorma::engine
