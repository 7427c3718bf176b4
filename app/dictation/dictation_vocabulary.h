// Dictation vocabulary arming: before a dictation or a listen session starts,
// the dictation bundle gets the current effective vocabulary and, when the CTC
// bundle is not in memory yet, a background "dictation-ctc-load" thread loads
// it and attaches it when ready, so the start never waits for a model load.
// One load runs per dictation bundle at a time.
//
//   ensure_dictation_vocabulary(app, *state->db, state->settings->snapshot(),
//                               /*listen_mode=*/false, meeting_id, bundle);
//
// Never fails: a missing or failing bundle leaves the boost inert, logged once.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/thread.h"
#include "vorma-engine/dictation/dictation_bundle.h"
#include "vorma-engine/vocab/ctc_bundle.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::dictation {

using vorma::engine::dictation::DictationBundle;

// Whether the boost applies to this start: never without settings; a listen
// session needs `vocabularyBoostEnabled`, a dictation also
// `dictationVocabularyBoostEnabled`.
bool dictation_boost_enabled(const settings::Settings* settings, bool listen_mode);

// The arming's state (which bundle's CTC load runs) and its load threads,
// which it joins when it goes.
class DictationVocabularyArming {
public:
  using CtcLookup =
      std::function<std::optional<vorma::engine::vocab::CtcBundle>(const std::filesystem::path&)>;
  struct Hooks {
    // The installed `ctcVocab` folder; none while it is not installed or
    // before start-up.
    std::function<std::optional<std::filesystem::path>()> ctc_vocab_dir;
    // A cache lookup that never loads, and a blocking load that fills the cache.
    CtcLookup cached = vorma::engine::vocab::cached_ctc_bundle;
    CtcLookup load = vorma::engine::vocab::load_ctc_bundle;
  };

  explicit DictationVocabularyArming(Hooks hooks) : hooks_(std::move(hooks)) {}
  DictationVocabularyArming(const DictationVocabularyArming&) = delete;
  DictationVocabularyArming& operator=(const DictationVocabularyArming&) = delete;
  ~DictationVocabularyArming() { join_loads(); }

  // Gives `bundle` the terms for this start (none while the boost is off) and
  // attaches the CTC bundle: from the cache at once, else from a background
  // load. Holds no lock during the database reads or the load.
  void ensure(database::DbPool& pool, std::shared_ptr<const settings::Settings> settings,
              bool listen_mode, const std::optional<std::string>& meeting_id,
              const std::shared_ptr<DictationBundle>& bundle);

  // The load thread's body: loads `dir` and attaches the result to the bundle
  // if it still exists (else the cache alone keeps it), then clears the marker.
  void on_ctc_loaded(const std::filesystem::path& dir, std::weak_ptr<DictationBundle> bundle);

  // Waits for every load thread started so far (shutdown).
  void join_loads();

private:
  struct LoadThread {
    NamedThread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void start_load(const std::filesystem::path& dir, const std::shared_ptr<DictationBundle>& bundle);

  Hooks hooks_;
  // The bundle whose CTC load runs; a weak reference never keeps it alive.
  std::mutex in_flight_mutex_;
  std::weak_ptr<DictationBundle> in_flight_;
  std::mutex threads_mutex_;
  std::vector<LoadThread> threads_;
};

// The arming registered on `app`; at first use one is registered over the
// installed `ctcVocab` folder and the process's CTC bundle cache.
std::shared_ptr<DictationVocabularyArming> dictation_vocabulary_arming(AppHandle& app);

// `ensure` on the arming of `app`.
void ensure_dictation_vocabulary(AppHandle& app, database::DbPool& pool,
                                 std::shared_ptr<const settings::Settings> settings,
                                 bool listen_mode, const std::optional<std::string>& meeting_id,
                                 const std::shared_ptr<DictationBundle>& bundle);

} // namespace vorma::app::dictation
