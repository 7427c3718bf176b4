/*
 * Joins the parts of the in-process speech engine: the loaded pipeline, the lane audio, the
 * vocabulary boost and the audio capture. The pipeline slot is shared with the lanes and the
 * boost, and an empty slot means the engine is not ready. Events go out through the link, which
 * the callbacks share so that they need no pointer to the engine. Capture calls are passed on to
 * the capture module, with the slot mutex guarding its session and host.
 */
#include "app/engine/in_process/in_process_engine.h"

#include <utility>

#include "app/audio_capture/app_capture_host.h"
#include "app/engine/engine_event_json.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/in_process/app_engine_host.h"
#include "app/engine/in_process/engine_link.h"
#include "app/engine/in_process/loader_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {
constexpr std::string_view kTarget = "vorma_app::engine";
constexpr std::string_view kCaptureTarget = "vorma_app::engine::in_process::capture";
} // namespace

void InProcessEngine::Link::send(vorma::engine::EngineEvent event) const {
  // Loaded once, so that the null check and the use see the same pointer.
  AppHandle* handle = app.load();
  if (!handle) return;
  if (emit)
    emit(*handle, std::move(event));
  else
    host_emit_event(*handle, std::move(event));
}

// Falls back to true when the handle, the state or the settings are absent.
bool InProcessEngine::Link::boost_enabled_now() const {
  AppHandle* handle = app.load();
  const auto state = handle ? handle->state() : nullptr;
  return !state || !state->settings || state->settings->snapshot()->vocabulary_boost_enabled;
}

InProcessEngine::InProcessEngine(std::shared_ptr<session::SessionRegistry> session,
                                 EngineHooks hooks)
    : session_(std::move(session)), link_(std::make_shared<Link>()), hooks_(std::move(hooks)) {
  // A clock is filled in before the lanes are built, since they receive a copy of it.
  if (!hooks_.now) hooks_.now = unbiased_interrupt_time;
  link_->emit = hooks_.emit;
  // The lambdas below copy this pointer and not `this`, so the link stays valid for lane audio or
  // a boost that outlives the engine.
  auto link = link_;
  lanes_ = std::make_shared<LaneAudio>(
      pipeline_, metrics_, hooks_.now,
      [link](vorma::engine::EngineEvent event) { link->send(std::move(event)); });
  vocab_ = std::make_shared<VocabBoost>(pipeline_, [link] { return link->boost_enabled_now(); });
  capture_->metrics = metrics_;
  // All three capture lanes feed the same LaneAudio object.
  capture_->lanes = {lanes_, lanes_, lanes_};
  loader_host_ = std::make_unique<AppLoaderHost>(*this);
}

// The order matters: loaders are joined while the members they reach through their host still
// exist, and before the pipeline slot is emptied, so none can fill it again. Capture stops before
// the pipeline is let go.
InProcessEngine::~InProcessEngine() {
  join_loaders();
  audio_capture::stop_engine_capture(*capture_);
  // Declared outside the block so that the pipeline is destroyed after the slot's lock is
  // released; tearing it down under the lock would block anyone else who needs the slot.
  std::optional<LivePipeline> last;
  {
    auto slot = pipeline_->lock();
    last = std::move(*slot);
    // A moved-from optional still holds a value, so without the reset is_ready() would go on
    // answering true.
    slot->reset();
  }
}

AppHandle* InProcessEngine::app() const { return link_->app.load(); }

void InProcessEngine::emit(vorma::engine::EngineEvent event) const {
  link_->send(std::move(event));
}

// A hook takes precedence over the runtime. With neither a hook nor a handle the task is dropped
// and never runs.
void InProcessEngine::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (hooks_.run_after) return hooks_.run_after(delay, std::move(task));
  if (AppHandle* handle = app()) handle->runtime().run_after(delay, std::move(task));
}

bool InProcessEngine::is_running() const {
  std::lock_guard lock(status_mutex_);
  return running_;
}

bool InProcessEngine::is_ready() const { return pipeline_->lock()->has_value(); }

bool InProcessEngine::is_variant_loaded(settings::AsrModelVersion version) const {
  auto slot = pipeline_->lock();
  // Two separate enums are compared by their numeric values, so their numbering must stay in step.
  return slot->has_value() &&
         static_cast<std::uint8_t>((*slot)->workers.tier) == static_cast<std::uint8_t>(version);
}

ModelStatusMap InProcessEngine::model_statuses() const {
  std::lock_guard lock(status_mutex_);
  return statuses_;
}

void InProcessEngine::set_source_muted(Lane lane, bool muted) {
  lanes_->set_source_muted(lane, muted);
}

void InProcessEngine::set_grace(bool active) { lanes_->set_grace(active); }

std::optional<DictationHold> InProcessEngine::hold_mic_for_dictation(bool hold_muted) {
  // The capture slot stays locked while the hold is installed, so a stopping
  // capture cannot slip in between.
  std::lock_guard slot(capture_->slot_mutex);
  const auto& session = capture_->slot;
  // No hold is given without a session, after it has stopped, or when it runs without a
  // microphone.
  if (!session || session->stopped.load() || !session->has_microphone.load()) return std::nullopt;
  return lanes_->hold_mic_for_dictation(hold_muted);
}

bool InProcessEngine::has_dictation_tap() const { return lanes_->has_dictation_tap(); }

bool InProcessEngine::is_capturing_mic() const {
  std::lock_guard slot(capture_->slot_mutex);
  const auto& session = capture_->slot;
  return session && !session->stopped.load() && session->has_microphone.load();
}

// The preparation runs under the slot mutex, which is released before the start hook is called.
Status InProcessEngine::start_capture(const CaptureRequest& request, AppHandle& app) {
  {
    std::lock_guard slot(capture_->slot_mutex);
    // The host is made at the first start and reused afterwards. Its callback keeps a reference to
    // `app`, which therefore has to outlive it.
    if (!capture_->host)
      capture_->host =
          audio_capture::app_capture_host(app, [&app] { recording::publish_outlook(app); });
    const auto mp3 = engine_neighbours_of(app).mp3;
    // Unlike the host, the MP3 functions are fetched again at each start.
    capture_->start_mp3 = mp3->starter();
    capture_->read_samples = mp3->reader();
  }
  return hooks_.start_capture(*capture_, audio_capture::CaptureStartOptions{
                                             .start_stamp = request.start_stamp,
                                             .record_audio = request.record_audio,
                                             .split_tracks = request.split_tracks,
                                             .mic_id = request.mic_id,
                                             .explicit_mic = request.explicit_mic,
                                             .saved_output = request.system_output,
                                         });
}

void InProcessEngine::stop_engine_capture() {
  // Asked before the stop, because afterwards there would be no live session to find; it decides
  // only whether the stop is logged.
  const bool had_session = live_session(*capture_) != nullptr;
  audio_capture::stop_engine_capture(*capture_);
  // Runs even when there was no session, so no dictation tap is left behind.
  lanes_->remove_dictation_tap();
  if (had_session) log::info(kCaptureTarget, "InProcessEngine: audio capture session stopped");
}

std::optional<std::vector<float>> InProcessEngine::read_session_audio(double start, double end) {
  return audio_capture::read_capture_window(*capture_, start, end);
}

bool InProcessEngine::move_session_audio(const std::filesystem::path& meeting_dir, bool keep_mp3) {
  return audio_capture::move_session_audio(*capture_, meeting_dir, keep_mp3);
}

std::shared_ptr<audio_capture::CaptureSession> InProcessEngine::capture_session() const {
  return audio_capture::live_session(*capture_);
}

bool InProcessEngine::is_deaf_to_own_audio() const { return !capture_->hears_own_audio->load(); }

void InProcessEngine::set_session_vocabulary(std::vector<inference::vocab::VocabularyTerm> terms) {
  vocab_->set_session_vocabulary(terms);
}

std::optional<std::string> InProcessEngine::active_meeting_id() const {
  return session::active_meeting_id(*session_);
}

std::shared_ptr<InProcessEngine> create_engine(std::shared_ptr<session::SessionRegistry> session,
                                               EngineHooks hooks) {
  log::info(kTarget, "Engine: in-process vorma-inference backend");
  return std::make_shared<InProcessEngine>(std::move(session), std::move(hooks));
}

// Registers one object under four interfaces. The registrations share ownership, so whichever
// interface a caller asks for, it reaches the same engine and the same state.
void register_engine(AppHandle& app, std::shared_ptr<InProcessEngine> engine) {
  app.manage<SpeechEngine>(engine);
  app.manage<ReloadableEngine>(engine);
  app.manage<transcript::SessionVocabularySink>(engine);
  app.manage<database::LiveRecording>(engine);
}

} // namespace vorma::app::engine
