#include "app/engine/in_process/loader_host.h"

#include <utility>

#include "app/download/download_manager.h"
#include "app/download/engine_reload.h"
#include "app/download/installed_model_paths.h"
#include "app/engine/dictation_driver_host.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/in_process/app_engine_host.h"
#include "app/engine/in_process/engine_link.h"
#include "app/engine/in_process/engine_status.h"
#include "app/engine/in_process/in_process_engine.h"
#include "app/engine/in_process/model_loading.h"
#include "app/frame/app_handle.h"
#include "app/frame/launch_stamp.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/system/system_info.h"

namespace vorma::app::engine {

namespace {
std::shared_ptr<AppState> state_of(AppHandle* app) { return app ? app->state() : nullptr; }
} // namespace

AppLoaderHost::~AppLoaderHost() {
  std::optional<vorma::engine::DictationDriver> driver;
  {
    std::lock_guard lock(mutex_);
    driver.swap(driver_);
  }
}

void AppLoaderHost::set_given_paths(inference::ModelPaths paths) {
  std::lock_guard lock(mutex_);
  given_paths_ = std::move(paths);
}

bool AppLoaderHost::state_present() { return state_of(engine_.app()) != nullptr; }

std::string AppLoaderHost::asr_model_version() {
  const auto state = state_of(engine_.app());
  if (!state || !state->settings) return "v2";
  return std::string(settings::to_string(state->settings->snapshot()->asr_model_version));
}

inference::ModelPaths AppLoaderHost::installed_model_paths() {
  if (const auto state = state_of(engine_.app()); state && state->downloads)
    return app::installed_model_paths(*state->downloads);
  std::lock_guard lock(mutex_);
  return given_paths_;
}

std::uint64_t AppLoaderHost::uptime_ms() { return system::uptime_milliseconds().value_or(0); }

std::optional<std::uint64_t> AppLoaderHost::previous_launch() { return previous_launch_secs(); }

std::uint64_t AppLoaderHost::free_memory_bytes() {
  const auto memory = system::read_memory_status();
  return memory ? memory->available_bytes : 0;
}

std::uint8_t AppLoaderHost::engine_status() {
  AppHandle* app = engine_.app();
  return static_cast<std::uint8_t>(app ? engine_status_of(*app)
                                       : database::EngineStatus::StartingUp);
}

void AppLoaderHost::set_engine_status_flag(std::uint8_t status) {
  if (AppHandle* app = engine_.app())
    set_engine_status(*app, static_cast<database::EngineStatus>(status));
}

void AppLoaderHost::finalize_restarting_meeting(std::string_view failure) {
  engine_.finalize_restarting_meeting(failure);
}

void AppLoaderHost::lower_load_flag() { engine_.load_in_flight_->store(false); }

void AppLoaderHost::install_pipeline(vorma::engine::LoadedPipeline pipeline) {
  engine_.install_pipeline(std::move(pipeline));
}

std::shared_ptr<vorma::engine::TentativeHost> AppLoaderHost::live_engine_host() {
  AppHandle* app = engine_.app();
  if (!app) return nullptr;
  return engine_.hooks_.live_host ? engine_.hooks_.live_host(*app) : make_app_engine_host(*app);
}

void AppLoaderHost::emit_engine_event(vorma::engine::EngineEvent event) {
  engine_.emit(std::move(event));
}

bool AppLoaderHost::models_ready_for_variant(std::string_view tier) {
  const auto state = state_of(engine_.app());
  return state && state->downloads && engine::models_ready_for_variant(*state->downloads, tier);
}

bool AppLoaderHost::perform_deferred_engine_reload() {
  return app::perform_deferred_engine_reload(engine_.reload_context());
}

void AppLoaderHost::restart_engine_or_defer() {
  app::restart_engine_or_defer(engine_.reload_context());
}

void AppLoaderHost::notify_engine_ready() {
  if (AppHandle* app = engine_.app())
    engine_neighbours_of(*app).assistant->notify_engine_ready(*app);
}

bool AppLoaderHost::start_pending_recording() {
  auto parked = engine_.session_->pending().take_pending_for_start();
  if (!parked) return false;
  engine_.dispatch_parked_start(std::move(*parked));
  return true;
}

void AppLoaderHost::start_mic_monitor_probe() { engine_.start_after_load_task(); }

std::shared_ptr<DictationDriverHost> AppLoaderHost::dictation_host() {
  AppHandle* app = engine_.app();
  return app ? app->managed<DictationDriverHost>() : nullptr;
}

void AppLoaderHost::run_dictation_driver(
    channel::Receiver<vorma::engine::DictationCommandPtr> commands,
    vorma::engine::DictationModels models) {
  AppHandle* app = engine_.app();
  // Nothing of this host is touched once the module runs the body: the host
  // may go while the driver lives on.
  if (auto host = dictation_host()) {
    host->run_dictation_driver(*app, std::move(commands), std::move(models));
    return;
  }
  while (commands.recv()) {
  }
}

void AppLoaderHost::ensure_dictation_window() {
  if (auto host = dictation_host()) host->ensure_dictation_window(*engine_.app());
}

void AppLoaderHost::install_dictation_driver(vorma::engine::DictationDriver driver) {
  if (auto host = dictation_host()) {
    host->install_dictation_driver(*engine_.app(), std::move(driver));
    return;
  }
  std::optional<vorma::engine::DictationDriver> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced.swap(driver_);
    driver_.emplace(std::move(driver));
  }
  // `replaced` ends its driver here, outside the lock.
}

} // namespace vorma::app::engine
