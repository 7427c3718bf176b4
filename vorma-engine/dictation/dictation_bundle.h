// The dictation bundle: what the dictation driver's listen sessions, the
// utterance stream and the dictation vocabulary share. It carries the queue of
// regions to the "dictation-batch" thread, the region counter, and the
// vocabulary with its armed boost snapshot. A snapshot is immutable: changing
// the terms or the attached CTC bundle makes a new one, so a region already
// queued keeps the boost it was submitted with.
//
//   auto [jobs_tx, jobs_rx] = channel::make_unbounded<RegionJob>();
//   auto bundle = std::make_shared<DictationBundle>(jobs_tx);
//   set_dictation_terms(*bundle, terms);        // vocabulary arming
//   set_dictation_vocabulary(*bundle, ctc);     // once the CTC bundle is there
//   auto snapshot = armed_snapshot(*bundle);     // null while the boost is off
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/channel.h"
#include "vorma-engine/vocab/ctc_bundle.h"
#include "vorma-engine/vocab/vocab_booster.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::engine::dictation {

inline constexpr std::string_view kDictationBundleTarget = "vorma_engine::dictation_bundle";

// An armed boost as regions carry it; shared, never changed once made.
using BoosterSnapshot = std::shared_ptr<const vocab::VocabBooster>;

struct DictationVocab {
  std::vector<inference::vocab::VocabularyTerm> terms;
  std::optional<vocab::CtcBundle> ctc;
  // Present exactly when there are terms and a CTC bundle.
  BoosterSnapshot armed;
};

// One region of dictated speech for batch correction.
struct RegionJob {
  std::vector<float> samples;          // mono 16 kHz
  std::string preview;                 // the streaming preview text of the region
  std::optional<std::string> language; // the Nemotron preview's; none with EOU
  std::uint64_t region = 0;
  BoosterSnapshot booster; // armed when the region was submitted; may be null
};

struct RegionResult {
  // None: keep the streaming preview of the region.
  std::optional<std::string> text;
  std::uint64_t region = 0;
};

struct DictationBundle {
  explicit DictationBundle(channel::Sender<RegionJob> jobs_sender) : jobs(std::move(jobs_sender)) {}
  DictationBundle(const DictationBundle&) = delete;
  DictationBundle& operator=(const DictationBundle&) = delete;

  channel::Sender<RegionJob> jobs;
  // The id of the next submitted region; never reset.
  std::atomic<std::uint64_t> next_region{0};
  // Held only to replace the terms or the CTC bundle, or to copy `armed`.
  std::mutex vocabulary_mutex;
  DictationVocab vocabulary;
};

// With the vocabulary mutex held: a new snapshot (copy of the terms, the shared
// spotter and tokenizer) when there are terms and a CTC bundle, else none. The
// previous snapshot lives on in the regions that hold it.
void rebuild_vocab_booster(DictationVocab& vocabulary);

// Attaches a loaded CTC bundle (dropping the previous one) and rebuilds the
// snapshot; takes the mutex.
void set_dictation_vocabulary(DictationBundle& bundle, vocab::CtcBundle ctc);

// Replaces the terms and rebuilds the snapshot; takes the mutex. An empty list
// disarms the boost at once.
void set_dictation_terms(DictationBundle& bundle,
                         std::vector<inference::vocab::VocabularyTerm> terms);

// The armed snapshot now (null while the boost is off); takes the mutex.
BoosterSnapshot armed_snapshot(DictationBundle& bundle);

// The next region id (0 first), counted atomically.
std::uint64_t take_region_id(DictationBundle& bundle);

} // namespace vorma::engine::dictation
