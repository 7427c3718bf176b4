// The speech engine host: runs the engine's four workers inside this process
// and keeps what a recording needs around them: the loaded worker set, the
// live capture, the per-source mute state and dictation tap, the session's
// vocabulary boost and metrics. Created while the application state is built,
// started once by start-up, and reached only through its interfaces.
//
//   auto engine = create_engine(state->session);
//   register_engine(app, engine);             // SpeechEngine, ReloadableEngine, ...
//   engine->start(app, installed_model_paths(*state->downloads));
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/audio_capture/capture_session.h"
#include "app/database/neighbours.h"
#include "app/download/download_manager.h"
#include "app/download/engine_reload.h"
#include "app/engine/in_process/lane_audio.h"
#include "app/engine/in_process/pipeline_slot.h"
#include "app/engine/in_process/vocab_boost.h"
#include "app/engine/speech_engine.h"
#include "app/session/pending.h"
#include "app/transcript/live_vocabulary.h"
#include "vorma-core/session_metrics.h"
#include "vorma-engine/lane/engine_event.h"
#include "vorma-engine/models/live_loader.h"

namespace vorma::app::session {
class SessionRegistry;
}

namespace vorma::app::engine {

class AppLoaderHost;

// What the engine reaches outside itself. Every hook left empty takes the
// running application's form at `start`; tests give their own so that
// nothing waits on real time, threads or devices.
struct EngineHooks {
  // Delayed tasks: the first load (2.5 s), the after-load probe (3 s) and the
  // deferred reload (1 s). Empty: the runtime's timer.
  DelayedRunner run_after;
  // A task that may block (the models-ready wait). Empty: the blocking pool.
  std::function<void(std::function<void()>)> run_blocking;
  // One pass of the live model load, on the loader thread.
  std::function<void(vorma::engine::LiveLoader&)> load = vorma::engine::load_engine_models;
  vorma::engine::LoaderThreads loader_threads{};
  std::function<vorma::engine::ModelLoadGuard()> lock_models = vorma::engine::lock_model_load;
  // The host table the live workers call. Empty: `make_app_engine_host`.
  std::function<std::shared_ptr<vorma::engine::TentativeHost>(AppHandle&)> live_host;
  // `engine:event` to the windows. Empty: `host_emit_event`.
  std::function<void(AppHandle&, vorma::engine::EngineEvent)> emit;
  // Starts the live capture into the engine's capture slot.
  std::function<Status(audio_capture::CaptureEngine&, const audio_capture::CaptureStartOptions&)>
      start_capture = audio_capture::start_capture;
  // The unbiased interrupt time, 100 ns ticks.
  MonotonicTicks now;
};

class InProcessEngine final : public SpeechEngine,
                              public ReloadableEngine,
                              public transcript::SessionVocabularySink,
                              public database::LiveRecording,
                              public std::enable_shared_from_this<InProcessEngine> {
public:
  InProcessEngine(std::shared_ptr<session::SessionRegistry> session, EngineHooks hooks);
  // Joins the loader threads, then ends the workers (tests; the application's
  // engine lives until the process ends).
  ~InProcessEngine() override;
  InProcessEngine(const InProcessEngine&) = delete;
  InProcessEngine& operator=(const InProcessEngine&) = delete;

  // --- SpeechEngine
  bool is_running() const override;
  bool is_ready() const override;
  bool is_variant_loaded(settings::AsrModelVersion version) const override;
  ModelStatusMap model_statuses() const override;
  void set_source_muted(Lane lane, bool muted) override;
  void set_grace(bool active) override;
  std::optional<DictationHold> hold_mic_for_dictation(bool hold_muted) override;
  bool has_dictation_tap() const override;
  bool is_capturing_mic() const override;
  void start(AppHandle& app, inference::ModelPaths paths) override;
  void restart(AppHandle& app, inference::ModelPaths paths) override;
  void shutdown() override;
  Status start_session(SessionStartRequest request) override;
  void stop_session_any(StopReason reason) override;
  void stop_session(std::optional<std::uint64_t> expected_generation, StopReason reason) override;
  void wait_until_stopped() override;
  Status start_capture(const CaptureRequest& request, AppHandle& app) override;
  void stop_engine_capture() override;
  std::optional<std::vector<float>> read_session_audio(double start, double end) override;
  bool move_session_audio(const std::filesystem::path& meeting_dir, bool keep_mp3) override;
  std::shared_ptr<audio_capture::CaptureSession> capture_session() const override;
  bool is_deaf_to_own_audio() const override;
  // Also the vocabulary refreshes' sink.
  void set_session_vocabulary(std::vector<inference::vocab::VocabularyTerm> terms) override;

  // --- ReloadableEngine: reloads with the current installed packs.
  bool models_loaded() const override { return is_ready(); }
  void restart() override;

  // --- LiveRecording
  std::optional<std::string> active_meeting_id() const override;

  // The host's reaction to a failed load: logs, emits the fatal "modelLoad"
  // error and settles a start that waited for the models.
  void finalize_restarting_meeting(std::string_view message);
  // Brings a start parked while the models loaded live (or waits for its
  // meeting's post-stop work first).
  void dispatch_parked_start(session::TakenPending parked);
  // Three seconds after a load with nothing parked: a start parked meanwhile,
  // else the start-up probe of microphone use.
  void start_after_load_task();

  // The link to the running application (engine_link.h).
  struct Link;

private:
  friend class AppLoaderHost;

  AppHandle* app() const;
  void emit(vorma::engine::EngineEvent event) const;
  EngineReloadContext reload_context();
  void run_after(std::chrono::milliseconds delay, std::function<void()> task);
  // Starts one pass of the live load on a thread of its own.
  void spawn_loader();
  void first_load_task();
  void wait_for_models(channel::BroadcastReceiver<ModelsReady> ready);
  void join_loaders();
  void install_pipeline(vorma::engine::LoadedPipeline pipeline);
  // Sends one control message to both lane workers, the microphone first.
  void send_to_lanes(const std::function<vorma::engine::LaneMessageKind()>& message);

  std::shared_ptr<session::SessionRegistry> session_;
  mutable std::mutex status_mutex_;
  ModelStatusMap statuses_;
  bool running_ = false;
  std::shared_ptr<PipelineSlot> pipeline_ = std::make_shared<PipelineSlot>();
  std::shared_ptr<audio_capture::CaptureEngine> capture_ =
      std::make_shared<audio_capture::CaptureEngine>();
  std::shared_ptr<metrics::SessionMetrics> metrics_ = std::make_shared<metrics::SessionMetrics>();
  std::shared_ptr<Link> link_;
  std::shared_ptr<LaneAudio> lanes_;
  std::shared_ptr<VocabBoost> vocab_;
  std::shared_ptr<std::atomic<bool>> load_in_flight_ = std::make_shared<std::atomic<bool>>(false);
  EngineHooks hooks_;

  std::unique_ptr<AppLoaderHost> loader_host_;
  std::mutex loaders_mutex_;
  std::vector<std::thread> loaders_;
};

// The engine record of start-up: nothing loaded, nothing captured, status 0.
std::shared_ptr<InProcessEngine> create_engine(std::shared_ptr<session::SessionRegistry> session,
                                               EngineHooks hooks = {});

// Registers `engine` on the handle as `SpeechEngine`, `ReloadableEngine`,
// `transcript::SessionVocabularySink` and `database::LiveRecording`.
void register_engine(AppHandle& app, std::shared_ptr<InProcessEngine> engine);

} // namespace vorma::app::engine
