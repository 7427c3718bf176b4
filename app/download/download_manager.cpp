/*
 * Decides which model packs to fetch and when, and keeps the shared download state in step with
 * the outcome. start() marks what is already on disk and then runs one thread that handles queued
 * requests in turn; a batch runs on that thread, so later requests wait for it. Start plans the
 * first or second batch from the phase, DownloadSpecific fetches named kinds without touching the
 * phase, and Retry clears failures and queues a Start. Other threads can stop a batch through the
 * active token. State changes are published as copies, and finished packs are broadcast to
 * subscribers.
 */
#include "app/download/download_manager.h"

#include <algorithm>

#include "app/download/pack_fetcher.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app::download::task";
constexpr std::string_view kCancelTarget = "vorma_app::download";
constexpr std::string_view kPhasesTarget = "vorma_app::download::phases";

using Phase = DownloadPhase::Status;

// The broadcast with no receiver: a message sent before anyone subscribes is lost.
channel::BroadcastSender<ModelsReady> models_ready_broadcast() {
  // The pair's receiver is dropped at once, so it does not count as a subscriber.
  return channel::make_broadcast<ModelsReady>(kModelsReadyCapacity).first;
}

std::vector<ModelKind> kinds_of(const std::vector<ModelPack>& packs) {
  std::vector<ModelKind> kinds;
  kinds.reserve(packs.size());
  for (const ModelPack& pack : packs)
    kinds.push_back(pack.kind);
  return kinds;
}

// Empty both when no hook is set and when the hook has nothing to give, so callers handle one
// case.
std::optional<DownloadSettingsView> read_settings(const DownloadManagerHooks& hooks) {
  return hooks.settings ? hooks.settings() : std::nullopt;
}

// Packs of `packs` become complete unless they were skipped.
void mark_complete_unless_skipped(SharedDownloadState& shared,
                                  const std::vector<ModelPack>& packs) {
  std::lock_guard lock(shared.mutex);
  for (const ModelPack& pack : packs) {
    // Looks up instead of indexing, so a pack unknown to the state gets no new entry.
    auto it = shared.value.models.find(pack.kind);
    if (it != shared.value.models.end() && it->second.status != PackStatus::Skipped)
      it->second.status = PackStatus::Complete;
  }
}

// A failed batch leaves none of its packs under way: whatever it did not
// finish failed with it (a fetch that never started, an extraction whose
// worker ended), so the packs name every part of the failure the phase or
// the caller reports, and a retry picks each of them up again.
void fail_unfinished(DownloadState& state, const std::vector<ModelKind>& kinds) {
  // The caller must hold the state's lock. Complete, Skipped and already Failed packs keep their
  // status.
  for (const ModelKind kind : kinds) {
    auto it = state.models.find(kind);
    if (it == state.models.end()) continue;
    PackStatus& status = it->second.status;
    if (status == PackStatus::Pending || status == PackStatus::Downloading ||
        status == PackStatus::Extracting)
      status = PackStatus::Failed;
  }
}

} // namespace

// Makes the channel first and delegates, so that the sender and the receiver of one pair can go to
// separate members.
DownloadManager::DownloadManager(std::vector<ModelPack> catalogue,
                                 std::filesystem::path models_root)
    : DownloadManager(std::move(catalogue), std::move(models_root),
                      channel::make_unbounded<DownloadRequest>()) {}

DownloadManager::DownloadManager(
    std::vector<ModelPack> catalogue, std::filesystem::path models_root,
    channel::Pair<DownloadRequest> requests)
    : catalogue_(std::move(catalogue)), models_root_(std::move(models_root)),
      state_(std::make_shared<SharedDownloadState>(initial_download_state(catalogue_))),
      requests_(std::move(requests.sender)), receiver_(std::move(requests.receiver)),
      models_ready_(models_ready_broadcast()) {}

DownloadManager::~DownloadManager() {
  // Set before the cancel, so a batch that starts just afterwards is cancelled by
  // install_active_token.
  stopping_.store(true);
  cancel_current();
  // Wakes the loop, which sees it is stopping before it looks at the request.
  (void)requests_.send(DownloadRequest{});
  // Not joinable when start() was not called or could not create the thread.
  if (loop_.joinable()) (void)loop_.join();
  // Nothing sends any more: closing the broadcast lets each subscriber end.
  models_ready_.reset();
  // The threads are moved out under the lock and joined without it, so a slow subscriber does not
  // hold the mutex.
  std::vector<NamedThread> subscribers;
  {
    std::lock_guard lock(subscribers_mutex_);
    subscribers.swap(subscribers_);
  }
  for (NamedThread& subscriber : subscribers)
    (void)subscriber.join();
}

// Hands the thread over to the manager, whose destructor joins it after closing the broadcast. The
// thread has to end when the broadcast closes, or that join would wait for ever.
void DownloadManager::keep_subscriber(NamedThread subscriber) {
  std::lock_guard lock(subscribers_mutex_);
  subscribers_.push_back(std::move(subscriber));
}

std::optional<channel::Receiver<DownloadRequest>> DownloadManager::take_request_receiver() {
  std::lock_guard lock(receiver_mutex_);
  std::optional<channel::Receiver<DownloadRequest>> taken = std::move(receiver_);
  // Moving from an optional leaves it engaged, so without the reset a second call would return an
  // emptied receiver instead of nothing.
  receiver_.reset();
  return taken;
}

// Works once: taking the receiver is what marks the manager as started. If the thread cannot be
// created the receiver is already gone, so another start() fails too.
Status DownloadManager::start(DownloadManagerHooks hooks) {
  auto receiver = take_request_receiver();
  if (!receiver) {
    log::error(kTarget, "DownloadManager::start() called twice");
    return fail("DownloadManager::start() called twice");
  }
  // Before the loop starts, so that what the rest of start-up reads of the
  // installed packs (the engine's first load, an interrupted import's rerun)
  // is already known: read on the loop's thread, it raced those steps.
  scan_installed(hooks);
  // The receiver is held through a shared_ptr so that the closure can be copied even if a receiver
  // can only be moved.
  VORMA_ASSIGN_OR_RETURN(
      auto thread,
      NamedThread::spawn(
          "download-manager",
          [this, hooks = std::move(hooks),
           inbox = std::make_shared<channel::Receiver<DownloadRequest>>(std::move(*receiver))] {
            while (auto request = inbox->recv()) {
              // Checked for each request, so those still queued at shutdown are dropped, along
              // with the empty one that the destructor sends as a wake-up.
              if (stopping_.load()) break;
              handle_request(*request, hooks);
            }
          }));
  loop_ = std::move(thread);
  return {};
}

// Asks the disk about each catalogue pack and marks those found; the others keep their initial
// status.
void DownloadManager::scan_installed(const DownloadManagerHooks& hooks) {
  {
    std::lock_guard lock(state_->mutex);
    for (const ModelPack& pack : catalogue_) {
      if (!is_pack_installed(pack, models_root_)) continue;
      state_->value.models[pack.kind].status = PackStatus::Complete;
      log::info(kTarget, "Download task: {} already cached", model_kind_name(pack.kind));
    }
  }
  // Outside the locked block, because publishing takes the state's lock again for its copy.
  publish_download_progress(*state_, hooks.emit);
}

void DownloadManager::handle_request(const DownloadRequest& request,
                                     const DownloadManagerHooks& hooks) {
  // Read when the request is handled, not when it was sent, so a Start queued during a batch sees
  // the phase that batch left behind.
  const DownloadPhase phase = state_->snapshot().phase;
  switch (request.type) {
  case DownloadRequest::Type::Start: handle_start(phase, hooks); return;
  case DownloadRequest::Type::DownloadSpecific: handle_specific(request.kinds, hooks); return;
  case DownloadRequest::Type::Retry: handle_retry(phase, hooks); return;
  }
}

// The phase picks the plan: Idle leads to the first batch, AwaitingOnboarding and Complete to the
// second. A failed phase waits for Retry.
void DownloadManager::handle_start(const DownloadPhase& phase, const DownloadManagerHooks& hooks) {
  switch (phase.status) {
  case Phase::Downloading:
  case Phase::Failed:
    log::info(kTarget, "Download: Start ignored (phase={})", phase_log_name(phase));
    return;
  case Phase::Idle: {
    const auto settings = read_settings(hooks);
    const bool completed = settings && settings->onboarding_completed;
    // Either finished onboarding or a committed language is enough. Fetching earlier could bring
    // the packs of a tier the user is about to change.
    if (!completed && !language_committed()) {
      log::info(kTarget,
                "Download: Start ignored — waiting for user to commit Language during onboarding");
      return;
    }
    std::vector<ModelPack> chosen;
    // Read afresh for the tier; with no settings to read, no packs are chosen.
    if (const auto now = read_settings(hooks)) {
      BatchPlan plan = plan_first_batch(catalogue_, now->tier);
      mark_packs_skipped(*state_, plan.skipped);
      chosen = std::move(plan.chosen);
    } else {
      log::error(kPhasesTarget, "Download: AppState not available for phase 1 resolution");
    }
    run_phase_batch(false, chosen, hooks);
    return;
  }
  case Phase::AwaitingOnboarding:
  // A Start after completion plans the second batch again, so a model wanted since then is picked
  // up and installed ones are filtered out later.
  case Phase::Complete: {
    std::vector<ModelPack> chosen;
    if (const auto now = read_settings(hooks)) {
      BatchPlan plan = plan_second_batch(catalogue_, now->local_llm_wanted, now->voice_pack_wanted);
      mark_packs_skipped(*state_, plan.skipped);
      chosen = std::move(plan.chosen);
    } else {
      log::error(kPhasesTarget, "Download: AppState not available for phase 2 resolution");
    }
    run_phase_batch(true, chosen, hooks);
    return;
  }
  }
}

// Goes by the disk and not by the recorded status, and keeps the order of the input.
std::vector<ModelPack> DownloadManager::not_installed(const std::vector<ModelPack>& packs) const {
  std::vector<ModelPack> needed;
  for (const ModelPack& pack : packs)
    if (!is_pack_installed(pack, models_root_)) needed.push_back(pack);
  return needed;
}

// Blocks until the batch ends. Without a runner the fallback answers with a failure, so callers
// need no separate case.
Status DownloadManager::run_batch(const std::vector<ModelPack>& packs,
                                  const CancellationToken& token,
                                  const DownloadManagerHooks& hooks) {
  if (!hooks.batches) return NullBatchRunner().run(packs, token);
  return hooks.batches->run(packs, token);
}

// Runs the chosen packs and moves the phase: to Idle when cancelled, to Failed on an error, and
// otherwise on to what follows the first or second batch.
void DownloadManager::run_phase_batch(bool second, const std::vector<ModelPack>& chosen,
                                      const DownloadManagerHooks& hooks) {
  const std::vector<ModelPack> needed = not_installed(chosen);
  if (needed.empty()) {
    log::info(kTarget, "Download: all models cached — nothing to download");
    mark_complete_unless_skipped(*state_, chosen);
    const bool readable = read_settings(hooks).has_value();
    // With nothing to fetch, the kinds are announced unless settings can be read and the engine
    // says its models are loaded. An unset engine hook counts as not loaded, so it announces.
    const bool announce =
        !readable || !(hooks.engine_models_loaded && hooks.engine_models_loaded());
    finish_phase_batch(second, kinds_of(chosen), announce, hooks);
    return;
  }
  const std::vector<ModelKind> kinds = kinds_of(needed);
  log::info(kTarget, "Download: starting batch of {} groups: {}", needed.size(),
            format_kinds(kinds));
  set_download_phase(*state_, {Phase::Downloading, {}}, hooks.emit);

  // Installed just before the run, so that cancel_current reaches this batch.
  const CancellationToken token = install_active_token();
  const Status outcome = run_batch(needed, token, hooks);
  // The local copy still tells whether the batch was cancelled, so the manager's own can go at
  // once and a late cancel_current finds nothing.
  clear_active_token();

  // Tested before the outcome: a cancelled batch also answers with an error, which must not turn
  // into the Failed phase. A batch that succeeded just as it was cancelled is treated as cancelled
  // too.
  if (token.is_cancelled()) {
    log::info(kTarget, "Download: phase batch cancelled — resetting partials, phase → Idle");
    reset_partials(*state_, kinds, hooks.emit);
    set_download_phase(*state_, {Phase::Idle, {}}, hooks.emit);
    return;
  }
  if (outcome) {
    log::info(kTarget, "Download: batch complete");
    finish_phase_batch(second, kinds, true, hooks);
    return;
  }
  log::error(kTarget, "Download: batch failed: {}", outcome.error().message);
  {
    // One change: the failed phase is never seen beside packs still under way.
    std::lock_guard lock(state_->mutex);
    // Called with the lock held, and only for the packs this batch was to fetch.
    fail_unfinished(state_->value, kinds);
    state_->value.phase = DownloadPhase::failed(outcome.error().message);
  }
  publish_download_progress(*state_, hooks.emit);
}

void DownloadManager::finish_phase_batch(bool second, const std::vector<ModelKind>& kinds,
                                         bool announce, const DownloadManagerHooks& hooks) {
  const auto settings = read_settings(hooks);
  // The phase changes before the broadcast, so a subscriber woken by it reads the new phase.
  set_download_phase(*state_, {second ? Phase::Complete : Phase::AwaitingOnboarding, {}},
                     hooks.emit);
  if (announce) (void)models_ready_->send(kinds);
  if (!second && settings && settings->onboarding_completed) {
    log::info(kTarget, "Download: phase-1 complete + onboarding already done → auto-starting "
                       "phase 2");
    // Queued and not called directly: this request is handled after the current one returns, finds
    // AwaitingOnboarding and so plans the second batch.
    request_download_start(requests_);
  }
}

// Fetches the named kinds whatever the phase is, and leaves the phase alone; a failure shows on
// the packs and in the log.
void DownloadManager::handle_specific(const std::vector<ModelKind>& kinds,
                                      const DownloadManagerHooks& hooks) {
  const std::vector<ModelPack> matching = select_requested_packs(catalogue_, kinds);
  if (matching.empty()) {
    log::warn(kTarget, "Download: DownloadSpecific ignored — no matching IDs: {}",
              format_kinds(kinds));
    return;
  }
  // Installed packs are dropped, so the broadcast after a success names just the kinds fetched
  // now.
  const std::vector<ModelPack> needed = not_installed(matching);
  if (needed.empty()) {
    log::info(kTarget, "Download: DownloadSpecific {} — all already cached, nothing to do",
              format_kinds(kinds));
    mark_complete_unless_skipped(*state_, matching);
    publish_download_progress(*state_, hooks.emit);
    return;
  }
  const std::vector<ModelKind> needed_kinds = kinds_of(needed);
  log::info(kTarget, "Download: explicit fetch of {} group(s): {}", needed.size(),
            format_kinds(needed_kinds));
  const CancellationToken token = install_active_token();
  const Status outcome = run_batch(needed, token, hooks);
  clear_active_token();

  if (token.is_cancelled()) {
    log::info(kTarget, "Download: explicit fetch cancelled — resetting partials");
    reset_partials(*state_, needed_kinds, hooks.emit);
    return;
  }
  if (outcome) {
    log::info(kTarget, "Download: explicit fetch complete: {}", format_kinds(needed_kinds));
    (void)models_ready_->send(needed_kinds);
  } else {
    log::error(kTarget, "Download: explicit fetch failed: {}", outcome.error().message);
    // The lock ends with this branch, before the publish below takes it again.
    std::lock_guard lock(state_->mutex);
    fail_unfinished(state_->value, needed_kinds);
  }
  publish_download_progress(*state_, hooks.emit);
}

// Accepted in the Failed phase alone, so packs that failed in an explicit fetch do not restart a
// batch by this path.
void DownloadManager::handle_retry(const DownloadPhase& phase, const DownloadManagerHooks& hooks) {
  if (phase.status != Phase::Failed) {
    log::info(kTarget, "Download: Retry ignored (phase={})", phase_log_name(phase));
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    // Back to the default phase, since Start is ignored while the phase is Failed.
    state_->value.phase = {};
    // Covers failures of all kinds, not just those of the last batch. A pack that failed at 300 of
    // 1000 bytes returns to Pending with 0 of 0; the other packs keep their counts.
    for (auto& [kind, pack] : state_->value.models) {
      if (pack.status != PackStatus::Failed) continue;
      pack.status = PackStatus::Pending;
      pack.downloaded_bytes = 0;
      pack.total_bytes = 0;
    }
  }
  publish_download_progress(*state_, hooks.emit);
  // Without settings the state is reset but no batch is queued, as there would be no tier to plan
  // from.
  if (read_settings(hooks)) request_download_start(requests_);
}

// Callable from any thread. Does nothing between batches or when the token is already cancelled,
// so one batch logs this at most once.
void DownloadManager::cancel_current() {
  std::lock_guard lock(token_mutex_);
  if (!active_token_ || active_token_->is_cancelled()) return;
  log::info(kCancelTarget, "Download: cancel_current — flipping active token");
  active_token_->cancel();
}

CancellationToken DownloadManager::install_active_token() {
  CancellationToken token;
  // The destructor sets stopping_ and then takes this mutex to cancel. A token installed before
  // that is cancelled there; one installed after it sees stopping_ here, so neither order misses a
  // batch.
  std::lock_guard lock(token_mutex_);
  active_token_ = std::make_unique<CancellationToken>(token);
  // A manager told to stop cancels every batch it starts from then on.
  if (stopping_.load()) token.cancel();
  return token;
}

// Drops the manager's copy without cancelling it.
void DownloadManager::clear_active_token() {
  std::lock_guard lock(token_mutex_);
  active_token_.reset();
}

void publish_download_progress(const SharedDownloadState& state, const ProgressEmitter& emit) {
  // The hook gets a copy and runs without the state's lock, so it may read the state itself.
  // Callers must not hold that lock here.
  const DownloadState copy = state.snapshot();
  if (emit) emit(copy);
}

void set_download_phase(SharedDownloadState& state, DownloadPhase phase,
                        const ProgressEmitter& emit) {
  {
    std::lock_guard lock(state.mutex);
    state.value.phase = std::move(phase);
  }
  publish_download_progress(state, emit);
}

// Puts packs caught halfway by a cancel back to Pending with zero counts, then publishes once for
// all of them.
void reset_partials(SharedDownloadState& state, const std::vector<ModelKind>& kinds,
                    const ProgressEmitter& emit) {
  {
    std::lock_guard lock(state.mutex);
    for (ModelKind kind : kinds) {
      auto it = state.value.models.find(kind);
      if (it == state.value.models.end()) continue;
      PackProgress& pack = it->second;
      // Packs that completed or failed before the cancel keep their result.
      if (pack.status != PackStatus::Downloading && pack.status != PackStatus::Extracting) continue;
      pack.status = PackStatus::Pending;
      pack.downloaded_bytes = 0;
      pack.total_bytes = 0;
    }
  }
  publish_download_progress(state, emit);
}

void mark_packs_skipped(SharedDownloadState& state, const std::vector<ModelPack>& packs) {
  std::lock_guard lock(state.mutex);
  for (const ModelPack& pack : packs) {
    auto it = state.value.models.find(pack.kind);
    // A complete pack stays complete even when the plan leaves it out, since its files are there.
    if (it != state.value.models.end() && it->second.status != PackStatus::Complete)
      it->second.status = PackStatus::Skipped;
  }
}

// Walks the catalogue, so the result is in catalogue order, a kind asked for twice gives no
// duplicate, and kinds it does not list fall away.
std::vector<ModelPack> select_requested_packs(const std::vector<ModelPack>& catalogue,
                                              const std::vector<ModelKind>& kinds) {
  std::vector<ModelPack> matching;
  for (const ModelPack& pack : catalogue)
    if (std::find(kinds.begin(), kinds.end(), pack.kind) != kinds.end()) matching.push_back(pack);
  return matching;
}

Status NullBatchRunner::run(const std::vector<ModelPack>&, const CancellationToken& token) {
  // Cancellation is answered first, with the same text as a cancelled real batch.
  if (token.is_cancelled()) return fail("cancelled");
  return fail("model downloads are not available in this build");
}

std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root,
                                                        std::vector<ModelPack> catalogue) {
  return std::make_shared<DownloadManager>(std::move(catalogue), std::move(models_root));
}

std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root) {
  return build_download_manager(std::move(models_root), model_catalogue());
}

// Like the other request functions, ignores a failed send: a manager that has stopped reading is
// not an error for the caller.
void request_download_start(const channel::Sender<DownloadRequest>& requests) {
  (void)requests.send(DownloadRequest{});
}

void request_download_retry(const channel::Sender<DownloadRequest>& requests) {
  (void)requests.send(DownloadRequest{DownloadRequest::Type::Retry, {}});
}

void request_download_kinds(const channel::Sender<DownloadRequest>& requests,
                            std::vector<ModelKind> kinds) {
  (void)requests.send(DownloadRequest{DownloadRequest::Type::DownloadSpecific, std::move(kinds)});
}

void request_local_llm_download(const channel::Sender<DownloadRequest>& requests) {
  request_download_kinds(requests, {ModelKind::LlmServer, ModelKind::LlmModel});
}

// Sends both kinds of a tier in one request, so they are fetched as one batch: v3 gives
// AsrMultilingual and PreviewMultilingual.
void request_tier_models(const channel::Sender<DownloadRequest>& requests, AsrModelVersion tier) {
  request_download_kinds(requests, {recogniser_kind(tier), preview_kind(tier)});
}

} // namespace vorma::app
