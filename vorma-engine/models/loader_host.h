// The application as the live model-set loader sees it: every question the
// loader asks and every step it hands over. The engine host implements it; the
// engine never calls the application otherwise.
//
//   class AppLoaderHost final : public LoaderHost { ... };   // app/engine
//   load_engine_models(LiveLoader{.host = app_loader_host, .metrics = metrics});
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/channel.h"
#include "vorma-engine/lane/engine_event.h"
#include "vorma-engine/lane/tentative_tracking.h"
#include "vorma-engine/models/dictation_driver.h"
#include "vorma-engine/models/loaded_pipeline.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::engine {

class LoaderHost {
public:
  virtual ~LoaderHost() = default;

  // --- what the load reads
  // The application state has been registered.
  virtual bool state_present() = 0;
  // The setting `asrModelVersion` of the current snapshot: "v2", "fast" or "v3".
  virtual std::string asr_model_version() = 0;
  // The folders of every installed pack by key; empty when nothing is installed.
  virtual inference::ModelPaths installed_model_paths() = 0;
  // Milliseconds since the machine started.
  virtual std::uint64_t uptime_ms() = 0;
  // The previous launch's Unix time from the launch stamp; none when absent.
  virtual std::optional<std::uint64_t> previous_launch() = 0;
  // Available physical memory in bytes.
  virtual std::uint64_t free_memory_bytes() = 0;

  // --- engine status: 0 not loaded, 1 loading, 2 ready, 3 recording
  virtual std::uint8_t engine_status() = 0;
  virtual void set_engine_status_flag(std::uint8_t status) = 0;

  // --- the end of a pass
  // The one report of a failed pass: logs, emits the fatal error and settles a
  // recording start that waited for the models.
  virtual void finalize_restarting_meeting(std::string_view failure) = 0;
  // Lowers the host's load-in-flight flag, so a later request starts a pass.
  virtual void lower_load_flag() = 0;
  // Replaces the engine's running pipeline; the old one's workers end.
  virtual void install_pipeline(LoadedPipeline pipeline) = 0;
  // The engine host's table for live use, handed to all four workers.
  virtual std::shared_ptr<TentativeHost> live_engine_host() = 0;
  // `engine:event` to the windows.
  virtual void emit_engine_event(EngineEvent event) = 0;

  // --- readiness
  // Every pack the tier needs has finished downloading.
  virtual bool models_ready_for_variant(std::string_view tier) = 0;
  // Pays an owed engine reload; true when one was owed.
  virtual bool perform_deferred_engine_reload() = 0;
  // Reloads now for the current settings, or owes it while a session runs.
  virtual void restart_engine_or_defer() = 0;
  // The assistant controller's hook; does nothing until it is activated.
  virtual void notify_engine_ready() = 0;
  // Takes the armed recording start and starts it; false when none was armed.
  virtual bool start_pending_recording() = 0;
  // With nothing armed: the microphone monitor's start-up probe, in the background.
  virtual void start_mic_monitor_probe() = 0;

  // --- dictation
  // The body of the "dictation-driver" thread: runs until `commands` closes.
  virtual void run_dictation_driver(channel::Receiver<DictationCommandPtr> commands,
                                    DictationModels models) = 0;
  // Stores the driver in the application state, replacing (and so ending) the
  // previous one; without a state the driver is dropped and ends.
  virtual void install_dictation_driver(DictationDriver driver) = 0;
  // Opens the dictation window unless it is open.
  virtual void ensure_dictation_window() = 0;
};

} // namespace vorma::engine
