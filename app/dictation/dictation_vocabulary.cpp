/*
 * Gives a dictation bundle its vocabulary terms and the CTC bundle that the boost needs. A start
 * stores its terms first, then attaches a cached CTC bundle or leaves the loading to a background
 * thread, which attaches its result later. Because the two parts are set separately, a load that
 * ends late works with the terms of the latest start. The in-flight marker and the thread list
 * have a mutex each, and neither is held while a model loads.
 */
#include "app/dictation/dictation_vocabulary.h"

#include <utility>

#include "app/download/installed_model_paths.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/speaker/effective_vocabulary.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {
constexpr std::string_view kTarget = "vorma_app::dictation::vocab";
} // namespace

bool dictation_boost_enabled(const settings::Settings* settings, bool listen_mode) {
  if (!settings) return false;
  if (listen_mode) return settings->vocabulary_boost_enabled;
  // A dictation needs both switches; a listen session has returned above on the general one alone.
  return settings->vocabulary_boost_enabled && settings->dictation_vocabulary_boost_enabled;
}

void DictationVocabularyArming::ensure(database::DbPool& pool,
                                       std::shared_ptr<const settings::Settings> settings,
                                       bool listen_mode,
                                       const std::optional<std::string>& meeting_id,
                                       const std::shared_ptr<DictationBundle>& bundle) {
  std::vector<inference::vocab::VocabularyTerm> terms;
  // True here also means that `settings` is not null, which makes the dereference below valid.
  // With the boost off the database is not read.
  if (dictation_boost_enabled(settings.get(), listen_mode))
    terms = speaker::effective_vocabulary(pool, meeting_id, settings->speaker_name_boost_enabled);
  // The meeting part reports only whether an id was given, so a start with the boost off can log 0
  // terms and still say "included".
  log::info(kTarget, "[{}] session vocabulary boost: {} term(s), meeting terms {}",
            listen_mode ? "listen" : "dictation", terms.size(), meeting_id ? "included" : "none");

  // Taken before the move below, after which `terms` no longer tells.
  const bool none = terms.empty();
  // Runs for an empty list too: that is what clears the terms an earlier start left in the bundle.
  vorma::engine::dictation::set_dictation_terms(*bundle, std::move(terms));
  if (none) return;

  // An unset hook counts as "not installed"; calling an empty std::function would throw.
  const auto dir = hooks_.ctc_vocab_dir ? hooks_.ctc_vocab_dir() : std::nullopt;
  if (!dir) {
    log::info(kTarget, "[dictation] CTC bundle not yet on disk — boost stays inert");
    return;
  }
  if (auto cached = hooks_.cached(*dir)) {
    vorma::engine::dictation::set_dictation_vocabulary(*bundle, std::move(*cached));
    return;
  }

  {
    std::lock_guard lock(in_flight_mutex_);
    // An expired marker locks to null and a marker for another bundle compares unequal; both go on
    // to a load.
    if (auto running = in_flight_.lock(); running && running == bundle) {
      log::info(kTarget, "[dictation] CTC bundle load already in flight — skipping duplicate");
      return;
    }
  }
  {
    std::lock_guard lock(in_flight_mutex_);
    in_flight_ = bundle;
  }
  start_load(*dir, bundle);
}

void DictationVocabularyArming::start_load(const std::filesystem::path& dir,
                                           const std::shared_ptr<DictationBundle>& bundle) {
  // Shared by the thread and its list entry, so the flag outlives whichever lets go first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The thread uses `this`, which is why the destructor joins. It holds the bundle weakly, so a
  // slow load does not keep a finished driver's bundle alive.
  auto thread = NamedThread::spawn(
      "dictation-ctc-load", [this, dir, weak = std::weak_ptr<DictationBundle>(bundle), done] {
        on_ctc_loaded(dir, weak);
        done->store(true);
      });
  if (!thread) {
    log::error(kTarget, "[dictation] failed to spawn CTC bundle loader: {}",
               thread.error().message);
    std::lock_guard lock(in_flight_mutex_);
    // No thread will clear the marker in this case, and a stale one would make later starts for
    // this bundle skip their load.
    in_flight_.reset();
    return;
  }

  // Each new load also sweeps out ended threads, so the list does not grow with every load. With
  // entries done, running, done, two are moved out, one stays and the new one is added.
  std::vector<LoadThread> finished;
  {
    std::lock_guard lock(threads_mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(*it));
        // erase returns the next entry, so only the other branch advances the iterator.
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    threads_.push_back({std::move(*thread), std::move(done)});
  }
  for (auto& ended : finished)
    ended.thread.join(); // their bodies have returned: no wait
}

void DictationVocabularyArming::on_ctc_loaded(const std::filesystem::path& dir,
                                              std::weak_ptr<DictationBundle> bundle) {
  // A failed load attaches nothing but still reaches the reset below, so a later start can try
  // again.
  if (auto loaded = hooks_.load(dir)) {
    // The strong reference keeps the bundle alive until the attach is done.
    if (auto alive = bundle.lock()) {
      vorma::engine::dictation::set_dictation_vocabulary(*alive, std::move(*loaded));
      log::info(kTarget,
                "[dictation] CTC bundle loaded — vocabulary boost armed from the next region");
    } else {
      log::info(kTarget,
                "[dictation] CTC bundle loaded after the driver exited — cache stays warm");
    }
  }
  std::lock_guard lock(in_flight_mutex_);
  in_flight_.reset();
}

void DictationVocabularyArming::join_loads() {
  std::vector<LoadThread> all;
  {
    std::lock_guard lock(threads_mutex_);
    // Swapping the list out lets the joins run without the lock, and a repeated call finds nothing
    // left to join.
    all.swap(threads_);
  }
  for (auto& load : all)
    load.thread.join();
}

std::shared_ptr<DictationVocabularyArming> dictation_vocabulary_arming(AppHandle& app) {
  if (auto found = app.managed<DictationVocabularyArming>()) return found;
  DictationVocabularyArming::Hooks hooks;
  // Looked up again at each start that has terms, so a folder installed later is found without a
  // restart. The hook refers to `app`, which must outlive the arming.
  hooks.ctc_vocab_dir = [&app]() -> std::optional<std::filesystem::path> {
    const auto state = app.state();
    if (!state || !state->downloads) return std::nullopt;
    const auto paths = installed_model_paths(*state->downloads);
    const auto found = paths.find("ctcVocab");
    if (found == paths.end()) return std::nullopt;
    return vorma::engine::vocab::opt_path_from_str(found->second.string());
  };
  // A second caller racing here keeps whichever registered first.
  app.manage(std::make_shared<DictationVocabularyArming>(std::move(hooks)));
  return app.managed<DictationVocabularyArming>();
}

void ensure_dictation_vocabulary(AppHandle& app, database::DbPool& pool,
                                 std::shared_ptr<const settings::Settings> settings,
                                 bool listen_mode, const std::optional<std::string>& meeting_id,
                                 const std::shared_ptr<DictationBundle>& bundle) {
  dictation_vocabulary_arming(app)->ensure(pool, std::move(settings), listen_mode, meeting_id,
                                           bundle);
}

} // namespace vorma::app::dictation
