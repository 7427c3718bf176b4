/*
 * Changes the shared vocabulary under its mutex and rebuilds the boost after each change, so the
 * terms and the CTC bundle may arrive in either order. Readers copy only the shared pointer, which
 * keeps the lock short.
 */
#include "vorma-engine/dictation/dictation_bundle.h"

#include <utility>

namespace vorma::engine::dictation {

void rebuild_vocab_booster(DictationVocab& vocabulary) {
  // Dropped first, so that an early return or a booster that could not be made leaves none built
  // from the old terms.
  vocabulary.armed.reset();
  if (vocabulary.terms.empty() || !vocabulary.ctc) return;
  auto booster = vocab::make_vocab_booster(vocabulary.terms, vocabulary.ctc->spotter, {},
                                           vocabulary.ctc->tokenizer);
  if (booster) vocabulary.armed = std::make_shared<const vocab::VocabBooster>(std::move(*booster));
}

void set_dictation_vocabulary(DictationBundle& bundle, vocab::CtcBundle ctc) {
  std::lock_guard lock(bundle.vocabulary_mutex);
  bundle.vocabulary.ctc = std::move(ctc);
  rebuild_vocab_booster(bundle.vocabulary);
}

void set_dictation_terms(DictationBundle& bundle,
                         std::vector<inference::vocab::VocabularyTerm> terms) {
  std::lock_guard lock(bundle.vocabulary_mutex);
  bundle.vocabulary.terms = std::move(terms);
  rebuild_vocab_booster(bundle.vocabulary);
}

BoosterSnapshot armed_snapshot(DictationBundle& bundle) {
  std::lock_guard lock(bundle.vocabulary_mutex);
  return bundle.vocabulary.armed;
}

std::uint64_t take_region_id(DictationBundle& bundle) {
  // The addition is atomic even when relaxed, so no two callers get the same id; it orders no
  // other memory.
  return bundle.next_region.fetch_add(1, std::memory_order_relaxed);
}

} // namespace vorma::engine::dictation
