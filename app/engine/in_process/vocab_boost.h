// The session's vocabulary boost: the term list reaches all four workers,
// and the commit workers get the spotter of the custom-vocabulary bundle,
// from the process-wide cache when it is warm and otherwise from a
// "ctc-bundle-load" thread while the recording goes on.
//
//   VocabBoost boost(pipeline, settings_reader);
//   boost.start_session_vocabulary(terms, bundle_dir, vocabulary_boost_enabled);
//   boost.set_session_vocabulary(terms);   // a changed vocabulary mid-session
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/in_process/pipeline_slot.h"
#include "vorma-engine/vocab/ctc_bundle.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app::engine {

using VocabularyTerms = std::vector<inference::vocab::VocabularyTerm>;

struct CtcBundleAccess {
  std::function<std::optional<vorma::engine::vocab::CtcBundle>(const std::filesystem::path&)>
      cached = vorma::engine::vocab::cached_ctc_bundle;
  std::function<std::optional<vorma::engine::vocab::CtcBundle>(const std::filesystem::path&)>
      load = vorma::engine::vocab::load_ctc_bundle;
};

class VocabBoost {
public:
  // `boost_enabled_now` reads `vocabularyBoostEnabled` from the current
  // settings (true while the application state is not available).
  VocabBoost(std::shared_ptr<PipelineSlot> pipeline, std::function<bool()> boost_enabled_now,
             CtcBundleAccess bundles = {});
  // Joins a background load still running (tests); the application's engine
  // lives until the process ends.
  ~VocabBoost();

  // The session start's step: `Vocabulary` to both lane workers, then the
  // spotter attached, loaded in the background or detached.
  void start_session_vocabulary(const VocabularyTerms& terms,
                                const std::optional<std::filesystem::path>& bundle_dir,
                                bool boost_enabled);
  // A changed vocabulary during a session: both lane workers, then both
  // commit workers; dropped while no worker set is loaded.
  void set_session_vocabulary(const VocabularyTerms& terms);
  // Whether a background load runs (the process-wide in-flight flag).
  bool load_in_flight() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

} // namespace vorma::app::engine
