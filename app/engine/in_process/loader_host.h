// The application as the live model loader sees it: the settings and
// installed packs it reads, the engine status it sets, and the engine steps
// it hands over (installing the worker set, a failed load, the readiness
// hand-off to a parked start or the microphone probe).
//
//   AppLoaderHost host(engine);
//   LiveLoader loader{.host = host, .metrics = metrics};
//   load_engine_models(loader);
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "vorma-engine/models/loader_host.h"

namespace vorma::app::engine {

class InProcessEngine;
class DictationDriverHost;

class AppLoaderHost final : public vorma::engine::LoaderHost {
public:
  explicit AppLoaderHost(InProcessEngine& engine) : engine_(engine) {}
  // Ends the dictation driver before the host it calls goes.
  ~AppLoaderHost() override;

  bool state_present() override;
  std::string asr_model_version() override;
  // The packs installed now; the ones `start` or `restart` was given while the
  // download state cannot be read.
  inference::ModelPaths installed_model_paths() override;
  std::uint64_t uptime_ms() override;
  std::optional<std::uint64_t> previous_launch() override;
  std::uint64_t free_memory_bytes() override;

  std::uint8_t engine_status() override;
  void set_engine_status_flag(std::uint8_t status) override;

  void finalize_restarting_meeting(std::string_view failure) override;
  void lower_load_flag() override;
  void install_pipeline(vorma::engine::LoadedPipeline pipeline) override;
  std::shared_ptr<vorma::engine::TentativeHost> live_engine_host() override;
  void emit_engine_event(vorma::engine::EngineEvent event) override;

  bool models_ready_for_variant(std::string_view tier) override;
  bool perform_deferred_engine_reload() override;
  void restart_engine_or_defer() override;
  void notify_engine_ready() override;
  bool start_pending_recording() override;
  void start_mic_monitor_probe() override;

  // Reach the dictation module's `DictationDriverHost` when one is
  // registered; without it the commands are drained and the driver kept here.
  void run_dictation_driver(channel::Receiver<vorma::engine::DictationCommandPtr> commands,
                            vorma::engine::DictationModels models) override;
  void install_dictation_driver(vorma::engine::DictationDriver driver) override;
  void ensure_dictation_window() override;

  // What `start` or `restart` was given.
  void set_given_paths(inference::ModelPaths paths);

private:
  std::shared_ptr<DictationDriverHost> dictation_host();

  InProcessEngine& engine_;
  std::mutex mutex_;
  inference::ModelPaths given_paths_;
  std::optional<vorma::engine::DictationDriver> driver_;
};

} // namespace vorma::app::engine
