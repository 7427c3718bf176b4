/*
 * Hands a session's vocabulary terms to the lane and commit workers, and the CTC spotter and
 * tokenizer to the commit workers alone. A session start sends the terms at once, then attaches a
 * cached bundle, leaves a running load to attach it, or starts a load on a background thread. The
 * start, a mid-session term change and the load thread all reach the workers through the pipeline
 * slot's lock, and send nothing when the slot is empty. An atomic flag keeps loads to one at a
 * time.
 */
#include "app/engine/in_process/vocab_boost.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::in_process::vocab";

namespace lane_msg = vorma::engine::lane_msg;
namespace commit_msg = vorma::engine::commit_msg;

// The spotter, tokenizer and terms to both commit workers, the microphone's
// first; dropped with no worker set. Absent handles detach.
void attach_vocab_spotter(PipelineSlot& pipeline, vorma::engine::vocab::TermSpotterHandle spotter,
                          inference::vocab::BpeTokenizerHandle tokenizer,
                          const VocabularyTerms& terms) {
  // The lock is held over all the sends, so both commit workers belong to the same worker set.
  auto slot = pipeline.lock();
  if (!*slot) return;
  for (const auto* commit : {&(*slot)->workers.mic_commit, &(*slot)->workers.sys_commit}) {
    (void)send_control(commit->sender, commit_msg::SetSpotter{spotter});
    (void)send_control(commit->sender, commit_msg::SetTokenizer{tokenizer});
    (void)send_control(commit->sender, commit_msg::SetVocabulary{terms});
  }
}

// Null handles clear the spotter and tokenizer, yet the terms still go out: with three terms each
// commit worker gets a null spotter, a null tokenizer, then a vocabulary of three.
void detach_vocab_spotter(PipelineSlot& pipeline, const VocabularyTerms& terms) {
  attach_vocab_spotter(pipeline, nullptr, nullptr, terms);
}

} // namespace

// Held by shared pointer so that the load thread can keep its own reference.
struct VocabBoost::State {
  std::shared_ptr<PipelineSlot> pipeline;
  // Asked again when a load ends, since the setting may have changed meanwhile. An empty function
  // counts as enabled. It runs on the load thread with the slot locked, so it must not lock the
  // slot itself.
  std::function<bool()> boost_enabled_now;
  CtcBundleAccess bundles;
  // One background load at a time: set by the start that wins the
  // compare-and-swap, cleared by the load when it ends.
  std::atomic<bool> load_in_flight{false};
  // Guards the loader handle between a start and the destructor. The load itself never takes it,
  // so a start may join the old thread while holding it.
  std::mutex loader_mutex;
  NamedThread loader;

  void load_in_background(const std::filesystem::path& dir) {
    // The load runs before the slot is locked, so other users of the slot don't wait for it.
    if (auto bundle = bundles.load(dir); !bundle) {
      log::warn(kTarget, "background CTC bundle load failed — leaving cache empty");
    } else {
      // Looks up the worker set as it is now, which may differ from the one present when the load
      // began.
      auto slot = pipeline->lock();
      if (!*slot) {
        log::info(kTarget, "background CTC bundle load complete but no LoadedPipeline — cache "
                           "warm for next session");
      } else if (boost_enabled_now && !boost_enabled_now()) {
        log::info(kTarget, "background CTC bundle load complete but vocabulary boost now "
                           "disabled — cache warm, skipping spotter attach");
      } else {
        // The commit workers already hold the session's terms.
        auto& workers = (*slot)->workers;
        (void)send_control(workers.mic_commit.sender, commit_msg::SetTokenizer{bundle->tokenizer});
        (void)send_control(workers.sys_commit.sender, commit_msg::SetTokenizer{bundle->tokenizer});
        (void)send_control(workers.mic_commit.sender, commit_msg::SetSpotter{bundle->spotter});
        (void)send_control(workers.sys_commit.sender, commit_msg::SetSpotter{bundle->spotter});
        log::info(kTarget,
                  "background CTC bundle load complete — spotter attached to commit workers");
      }
    }
    // Cleared on every path, a failed load included, so that a later start can try again. The
    // slot's lock is already released here.
    load_in_flight.store(false);
  }
};

VocabBoost::VocabBoost(std::shared_ptr<PipelineSlot> pipeline,
                       std::function<bool()> boost_enabled_now, CtcBundleAccess bundles)
    : state_(std::make_shared<State>()) {
  state_->pipeline = std::move(pipeline);
  state_->boost_enabled_now = std::move(boost_enabled_now);
  state_->bundles = std::move(bundles);
}

VocabBoost::~VocabBoost() {
  if (!state_) return;
  NamedThread loader;
  {
    // The handle is moved out under the mutex and joined after it is released, so the wait for a
    // running load doesn't hold the mutex.
    std::lock_guard lock(state_->loader_mutex);
    loader = std::move(state_->loader);
  }
  if (loader.joinable()) loader.join();
}

void VocabBoost::start_session_vocabulary(const VocabularyTerms& terms,
                                          const std::optional<std::filesystem::path>& bundle_dir,
                                          bool boost_enabled) {
  {
    // This scope releases the slot before the attach and detach helpers lock it again. The lane
    // workers get the terms even when boost is disabled.
    auto slot = state_->pipeline->lock();
    if (*slot) {
      (void)send_control((*slot)->workers.mic.sender, lane_msg::SetVocabulary{terms});
      (void)send_control((*slot)->workers.sys.sender, lane_msg::SetVocabulary{terms});
    }
  }
  log::info(kTarget, "start_session: vocabulary boost {} with {} term(s)",
            boost_enabled ? "enabled" : "disabled", terms.size());

  if (!boost_enabled) {
    log::info(kTarget, "start_session: vocabulary boost disabled — skipping CTC bundle load");
    detach_vocab_spotter(*state_->pipeline, terms);
    return;
  }
  if (terms.empty()) {
    log::info(kTarget, "start_session: vocabulary term list empty — skipping CTC bundle load");
    detach_vocab_spotter(*state_->pipeline, terms);
    return;
  }
  if (!bundle_dir) {
    log::info(kTarget, "start_session: CTC bundle not yet on disk — vocab boost will be NoOp "
                       "until download completes");
    detach_vocab_spotter(*state_->pipeline, terms);
    return;
  }

  // Read ahead of the cache lookup: a load that ends between the two is either found in the cache
  // or still counted as running, so this start doesn't begin a second one.
  const bool in_flight = state_->load_in_flight.load();
  if (auto cached = state_->bundles.cached(*bundle_dir)) {
    log::info(kTarget, "start_session: CTC bundle cache hit — attaching from warm cache");
    attach_vocab_spotter(*state_->pipeline, cached->spotter, cached->tokenizer, terms);
    return;
  }
  if (in_flight) {
    log::info(kTarget, "start_session: CTC bundle load already in flight for cache miss — vocab "
                       "updated, spotter attaches when load completes");
    // The spotter already attached, if any, stays.
    auto slot = state_->pipeline->lock();
    if (*slot) {
      (void)send_control((*slot)->workers.mic_commit.sender, commit_msg::SetVocabulary{terms});
      (void)send_control((*slot)->workers.sys_commit.sender, commit_msg::SetVocabulary{terms});
    }
    return;
  }

  log::info(kTarget,
            "start_session: CTC bundle cache miss for {} — starting background load; "
            "vocab boost will attach when ready",
            bundle_dir->string());
  // Detaching comes before the thread starts; done later, it could undo the attach of a quick
  // load. It also delivers the terms, which the load doesn't send.
  detach_vocab_spotter(*state_->pipeline, terms);
  bool expected = false;
  // Two starts can both have read the flag as false above; only the one that swaps false to true
  // goes on to spawn.
  if (!state_->load_in_flight.compare_exchange_strong(expected, true)) {
    log::info(kTarget, "start_session: CTC bundle load already in flight — skipping duplicate");
    return;
  }
  std::lock_guard lock(state_->loader_mutex);
  // The previous load has cleared the flag, its last step: this join is short.
  if (state_->loader.joinable()) state_->loader.join();
  // The thread gets its own copy of the path and a share of the state, so it doesn't depend on the
  // caller's arguments.
  auto spawned = NamedThread::spawn(
      "ctc-bundle-load", [state = state_, dir = *bundle_dir] { state->load_in_background(dir); });
  if (!spawned) {
    log::error(kTarget, "failed to spawn ctc-bundle-load thread: {}", spawned.error().message);
    // No thread will clear the flag in this case; left set, it would make later cache misses wait
    // for a load that isn't running.
    state_->load_in_flight.store(false);
    return;
  }
  state_->loader = std::move(*spawned);
}

void VocabBoost::set_session_vocabulary(const VocabularyTerms& terms) {
  // Leaves the spotter and tokenizer alone, so terms changed during a load stay in force when the
  // bundle attaches.
  auto slot = state_->pipeline->lock();
  if (!*slot) return;
  auto& workers = (*slot)->workers;
  // A worker that has gone ends with its session; nothing to tell anyone.
  (void)send_control(workers.mic.sender, lane_msg::SetVocabulary{terms});
  (void)send_control(workers.sys.sender, lane_msg::SetVocabulary{terms});
  (void)send_control(workers.mic_commit.sender, commit_msg::SetVocabulary{terms});
  (void)send_control(workers.sys_commit.sender, commit_msg::SetVocabulary{terms});
}

bool VocabBoost::load_in_flight() const { return state_->load_in_flight.load(); }

} // namespace vorma::app::engine
