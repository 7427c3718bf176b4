// The engine's model loads: the first load once the packs are installed, the
// restart that replaces the worker set (coalesced with a load in flight), the
// shutdown that ends the workers, and the host's reactions when a load ends.
#include "app/engine/in_process/model_loading.h"

#include <algorithm>
#include <array>
#include <span>
#include <system_error>
#include <utility>

#include "app/boot/perf.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/download/download_manager.h"
#include "app/download/installed_model_paths.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/in_process/engine_link.h"
#include "app/engine/in_process/in_process_engine.h"
#include "app/engine/in_process/loader_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/meetings/recovery.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"
#include "vorma-engine/models/shared_model_set.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kEngineTarget = "vorma_app::engine::in_process::engine_impl";
constexpr std::string_view kLoaderTarget = "vorma_app::engine::in_process::loader";
constexpr std::chrono::milliseconds kFirstLoadDelay{2500};
constexpr std::chrono::milliseconds kAfterLoadDelay{3000};

using enum ModelKind;
constexpr std::array kSkippedByFast{Asr, Preview, AsrMultilingual, PreviewMultilingual};
constexpr std::array kSkippedByV3{Asr, Preview, Eou};
constexpr std::array kSkippedByV2{AsrMultilingual, PreviewMultilingual, Eou};

std::span<const ModelKind> skipped_kinds(std::string_view tier) {
  if (tier == "fast") return kSkippedByFast;
  if (tier == "v3") return kSkippedByV3;
  return kSkippedByV2;
}

// `asrModelVersion` now; "v2" while the settings cannot be read.
std::string tier_now(const AppState& state) {
  if (!state.settings) return "v2";
  return std::string(settings::to_string(state.settings->snapshot()->asr_model_version));
}

void join_worker(vorma::engine::WorkerThread& thread, std::string_view which) {
  if (auto ended = thread.join(); ended)
    log::info(kEngineTarget, "InProcessEngine::shutdown — {} exited cleanly", which);
  else
    log::error(kEngineTarget, "InProcessEngine::shutdown — {} join failed: {}", which,
               ended.error().message);
}

} // namespace

bool models_ready_for_variant(const DownloadManager& downloads, std::string_view tier) {
  const auto skipped = skipped_kinds(tier);
  const DownloadState state = downloads.state()->snapshot();
  for (const ModelPack& pack : downloads.catalogue()) {
    if (!kind_restarts_engine(pack.kind, tier)) continue;
    if (std::find(skipped.begin(), skipped.end(), pack.kind) != skipped.end()) continue;
    const auto record = state.models.find(pack.kind);
    if (record == state.models.end() || record->second.status != PackStatus::Complete) return false;
  }
  return true;
}

void InProcessEngine::start(AppHandle& app, inference::ModelPaths paths) {
  {
    std::lock_guard lock(status_mutex_);
    running_ = true;
  }
  log::info(kEngineTarget, "[TIMING] InProcessEngine constructed — model load starting");
  link_->app.store(&app);
  loader_host_->set_given_paths(std::move(paths));

  const auto state = app.state();
  if (!state || !state->downloads) {
    log::error(kEngineTarget, "InProcessEngine::start: AppState not managed; cannot load models");
    return;
  }
  // Subscribed before the download state is read, so a batch installed in
  // between still wakes the waiter.
  auto ready = std::make_shared<channel::BroadcastReceiver<ModelsReady>>(
      state->downloads->models_ready().subscribe());
  if (models_ready_for_variant(*state->downloads, tier_now(*state))) {
    log::info(kEngineTarget, "InProcessEngine: initial download complete — loading models now");
    first_load_task();
    return;
  }
  log::info(kEngineTarget, "InProcessEngine: waiting for models-ready signal");
  auto waiter = [weak = weak_from_this(), ready] {
    if (auto engine = weak.lock()) engine->wait_for_models(std::move(*ready));
  };
  if (hooks_.run_blocking)
    hooks_.run_blocking(std::move(waiter));
  else
    app.runtime().spawn_blocking(std::move(waiter));
}

void InProcessEngine::wait_for_models(channel::BroadcastReceiver<ModelsReady> ready) {
  for (;;) {
    auto item = ready.recv();
    if (std::holds_alternative<ModelsReady>(item)) return first_load_task();
    if (std::holds_alternative<channel::Closed>(item)) {
      log::warn(kEngineTarget, "InProcessEngine: models-ready channel closed before first load: "
                               "Closed");
      return;
    }
    // Batches were missed: the one that completed the set may be among them,
    // so the download state decides instead of the next message.
    const std::uint64_t missed = std::get<channel::Lagged>(item).missed;
    AppHandle* handle = app();
    const auto state = handle ? handle->state() : nullptr;
    if (state && state->downloads &&
        models_ready_for_variant(*state->downloads, tier_now(*state))) {
      log::info(kEngineTarget,
                "InProcessEngine: models-ready signal lagged ({} missed); models installed — "
                "loading models now",
                missed);
      return first_load_task();
    }
    log::info(kEngineTarget,
              "InProcessEngine: models-ready signal lagged ({} missed); still waiting", missed);
  }
}

void InProcessEngine::first_load_task() {
  run_after(kFirstLoadDelay, [weak = weak_from_this()] {
    auto engine = weak.lock();
    if (!engine) return;
    boot::boot_mark_phase("engine_load_released");
    if (engine->load_in_flight_->exchange(true)) {
      log::warn(kEngineTarget,
                "InProcessEngine: first load coalesced — a load is already in flight");
      return;
    }
    engine->spawn_loader();
  });
}

void InProcessEngine::restart(AppHandle& app, inference::ModelPaths paths) {
  if (load_in_flight_->exchange(true)) {
    if (const auto state = app.state(); state && state->downloads)
      state->downloads->reload_deferred().store(true);
    log::info(kEngineTarget,
              "InProcessEngine::restart — a load is already in flight; coalescing (reload "
              "deferred)");
    return;
  }
  log::info(kEngineTarget, "InProcessEngine::restart — replacing LoadedPipeline with new models");
  AppHandle* none = nullptr;
  link_->app.compare_exchange_strong(none, &app);
  loader_host_->set_given_paths(std::move(paths));
  shutdown();
  spawn_loader();
}

void InProcessEngine::restart() {
  AppHandle* handle = app();
  if (!handle) return;
  const auto state = handle->state();
  restart(*handle, state && state->downloads ? installed_model_paths(*state->downloads)
                                             : inference::ModelPaths{});
}

void InProcessEngine::shutdown() {
  std::optional<LivePipeline> taken;
  {
    auto slot = pipeline_->lock();
    taken = std::move(*slot);
    slot->reset();
  }
  {
    auto models = hooks_.lock_models();
    vorma::engine::clear_published_models(*models);
  }
  if (!taken) return;
  auto& workers = taken->workers;
  workers.mic.sender = {};
  workers.sys.sender = {};
  join_worker(workers.mic.thread, "mic audio worker");
  join_worker(workers.sys.thread, "sys audio worker");
  workers.mic_commit.sender = {};
  workers.sys_commit.sender = {};
  join_worker(workers.mic_commit.thread, "mic commit worker");
  join_worker(workers.sys_commit.thread, "sys commit worker");
}

void InProcessEngine::spawn_loader() {
  std::lock_guard lock(loaders_mutex_);
  try {
    loaders_.emplace_back([this] {
      vorma::engine::LiveLoader loader{.host = *loader_host_,
                                       .metrics = metrics_,
                                       .lock_slot = hooks_.lock_models,
                                       .threads = hooks_.loader_threads};
      hooks_.load(loader);
    });
  } catch (const std::system_error& error) {
    log::error(kLoaderTarget, "InProcessEngine: loader thread failed to start: {}", error.what());
    load_in_flight_->store(false);
  }
}

void InProcessEngine::join_loaders() {
  for (;;) {
    std::vector<std::thread> taken;
    {
      std::lock_guard lock(loaders_mutex_);
      taken.swap(loaders_);
    }
    if (taken.empty()) return;
    for (auto& thread : taken) {
      if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // the last reference went on a loader thread
      else if (thread.joinable())
        thread.join();
    }
  }
}

void InProcessEngine::install_pipeline(vorma::engine::LoadedPipeline pipeline) {
  AppHandle* handle = app();
  const auto state = handle ? handle->state() : nullptr;
  std::optional<LivePipeline> replaced;
  {
    auto slot = pipeline_->lock();
    replaced = std::move(*slot);
    slot->emplace(LivePipeline{std::move(pipeline), state ? state->db : nullptr});
  }
  // `replaced` ends its workers here, outside the slot's lock.
}

EngineReloadContext InProcessEngine::reload_context() {
  AppHandle* handle = app();
  const auto state = handle ? handle->state() : nullptr;
  EngineReloadContext context;
  // Empty while the engine is being destroyed (a loader finishing meanwhile):
  // the reload helpers then do nothing.
  context.engine = weak_from_this().lock();
  context.sessions = session_;
  context.downloads = state ? state->downloads : nullptr;
  if (hooks_.run_after)
    context.run_after = hooks_.run_after;
  else if (handle)
    context.run_after = runtime_delay(handle->runtime());
  context.emit_restarted = [handle] {
    if (handle) emit_engine_restarted(*handle);
  };
  return context;
}

void InProcessEngine::finalize_restarting_meeting(std::string_view message) {
  const std::string text = fmt::format("InProcessEngine: {}", message);
  log::error(kLoaderTarget, "{}", text);
  emit(vorma::engine::EngineError{
      .message = text, .fatal = true, .kind = vorma::engine::EngineErrorKind::ModelLoad});

  AppHandle* handle = app();
  if (!handle) return;
  if (const auto state = handle->state()) {
    if (auto parked = session_->pending().take_pending_start()) {
      const std::string& meeting_id = session::pending_start_meeting_id(parked->start);
      if (const auto* resume = std::get_if<session::PendingResume>(&parked->start)) {
        if (resume->keep_armed)
          engine_neighbours_of(*handle).recording->rescue_meeting(*handle, meeting_id);
        // A failure leaves the row for the next start's recovery.
        if (state->db) (void)meetings::end_restarting_meeting(*state->db, meeting_id);
      } else if (state->db) {
        if (auto reaped = meetings::reap_starting_meeting(*state->db, meeting_id); !reaped)
          log::warn(kLoaderTarget, "{}", reaped.error().message);
      }
    }
  }
  database::emit_db_invalidated(*handle,
                                {database::DbDomain::Meetings, database::DbDomain::MeetingChrome});
}

void InProcessEngine::dispatch_parked_start(session::TakenPending parked) {
  AppHandle* handle = app();
  if (!handle) return;
  auto recording = engine_neighbours_of(*handle).recording;
  const auto* resume = std::get_if<session::PendingResume>(&parked.start);
  if (resume && !resume->keep_armed && recording->post_stop_in_flight(resume->meeting_id))
    recording->resume_after_post_stop(*handle, std::move(parked));
  else
    recording->promote_parked_start(*handle, std::move(parked));
}

void InProcessEngine::start_after_load_task() {
  run_after(kAfterLoadDelay, [weak = weak_from_this()] {
    auto engine = weak.lock();
    if (!engine) return;
    AppHandle* handle = engine->app();
    if (!handle) return;
    if (auto parked = engine->session_->pending().take_pending_start())
      engine->dispatch_parked_start(std::move(*parked));
    else
      engine_neighbours_of(*handle).recording->start_mic_probe(*handle);
  });
}

} // namespace vorma::app::engine
