// The speech engine as the rest of the program drives it: one table of
// operations. `InProcessEngine` (app/engine/in_process) is the one real
// implementation; `NullSpeechEngine` stands in where none runs (nothing is
// ever loaded, every session start is refused).
//
//   auto engine = app.managed<engine::SpeechEngine>();
//   if (engine && engine->is_variant_loaded(settings.asr_model_version)) ...
//   engine->stop_session_any(StopReason::User);
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/audio_capture/aec_pipeline.h" // Lane
#include "app/settings/settings_basics.h"
#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::audio_capture {
class CaptureSession;
}

namespace vorma::app::engine {

using audio_capture::Lane;

// Why a session stops; stored as `stopCause` "user", "callEnded", NULL, NULL.
enum class StopReason : std::uint8_t { User = 0, CallEnded = 1, Unstated = 2, AbortedStart = 3 };

// What a session start is asked for.
struct SessionStartRequest {
  // The staged start's meeting id, passed through to "sessionStarted".
  std::optional<std::string> session_id;
  // A microphone chosen for this start (explicit); none: the saved selection.
  std::optional<std::string> mic_device;
};

// A model's state text and progress, as `engine_get_model_statuses` lists them.
struct ModelStatus {
  std::string state;
  std::uint64_t progress = 0;
  bool operator==(const ModelStatus&) const = default;
};
using ModelStatusMap = std::map<std::string, ModelStatus>;

// Ends a dictation hold on the microphone when released.
class DictationHoldGuard {
public:
  virtual ~DictationHoldGuard() = default;
};

// The microphone lent to dictation: a copy of every live microphone block
// until the guard is released or the capture stops.
struct DictationHold {
  channel::Receiver<std::vector<float>> tap;
  std::unique_ptr<DictationHoldGuard> guard;
};

// What `start_capture` is given.
struct CaptureRequest {
  std::uint64_t start_stamp = 0; // unbiased interrupt time of the session start
  bool record_audio = true;
  bool split_tracks = false;
  std::optional<std::string> mic_id;
  bool explicit_mic = false;
  std::optional<std::string> system_output;
};

class SpeechEngine {
public:
  virtual ~SpeechEngine() = default;

  // 1. Set by `start`; nothing clears it (`engineRunning` of the diagnostics).
  virtual bool is_running() const = 0;
  // 2. A worker set is loaded.
  virtual bool is_ready() const = 0;
  // 3. A worker set is loaded and was loaded for `version`.
  virtual bool is_variant_loaded(settings::AsrModelVersion version) const = 0;
  // 4. A copy of the model-status map.
  virtual ModelStatusMap model_statuses() const = 0;
  // 5. The user's mute of one source.
  virtual void set_source_muted(Lane lane, bool muted) = 0;
  // 6. Mutes (true) or lifts (false) both sources for a grace period, silently.
  virtual void set_grace(bool active) = 0;
  // 7. Lends the live microphone to dictation; nothing while no microphone is captured.
  virtual std::optional<DictationHold> hold_mic_for_dictation(bool hold_muted) = 0;
  // 8. A dictation tap is installed.
  virtual bool has_dictation_tap() const = 0;
  // 9. A capture session runs with its microphone open.
  virtual bool is_capturing_mic() const = 0;
  // 10. The first model load, once at start-up.
  virtual void start(AppHandle& app, inference::ModelPaths paths) = 0;
  // 11. Replaces the worker set, coalescing with a load in flight.
  virtual void restart(AppHandle& app, inference::ModelPaths paths) = 0;
  // 12. Ends and joins the four workers.
  virtual void shutdown() = 0;
  // 13. Takes the staged recording live; the error text is the caller's to show.
  virtual Status start_session(SessionStartRequest request) = 0;
  // 14. `stop_session` without an expected generation.
  virtual void stop_session_any(StopReason reason) = 0;
  // 15. Stops the live session, only the one of `expected_generation` when given.
  virtual void stop_session(std::optional<std::uint64_t> expected_generation,
                            StopReason reason) = 0;
  // 16. Blocks while a stop is under way.
  virtual void wait_until_stopped() = 0;
  // 17. Starts the live capture for a session.
  virtual Status start_capture(const CaptureRequest& request, AppHandle& app) = 0;
  // 18. Stops and drops the capture session and removes the dictation tap.
  virtual void stop_engine_capture() = 0;
  // 19. The live session's recorded audio between two meeting times.
  virtual std::optional<std::vector<float>> read_session_audio(double start, double end) = 0;
  // 20. Finishes the live session's audio files into a meeting's folder.
  virtual bool move_session_audio(const std::filesystem::path& meeting_dir, bool keep_mp3) = 0;
  // 21. The current capture session, if any.
  virtual std::shared_ptr<audio_capture::CaptureSession> capture_session() const = 0;
  // 22. Whether the recogniser cannot hear this program's own sound output.
  virtual bool is_deaf_to_own_audio() const = 0;
  // 23. A changed vocabulary for the running session's workers.
  virtual void set_session_vocabulary(std::vector<inference::vocab::VocabularyTerm> terms) = 0;
};

// An engine that never loads a model set and refuses every session. Tests
// derive from it to answer the few operations they need.
class NullSpeechEngine : public SpeechEngine {
public:
  bool is_running() const override { return false; }
  bool is_ready() const override { return false; }
  bool is_variant_loaded(settings::AsrModelVersion) const override { return false; }
  ModelStatusMap model_statuses() const override { return {}; }
  void set_source_muted(Lane, bool) override {}
  void set_grace(bool) override {}
  std::optional<DictationHold> hold_mic_for_dictation(bool) override { return std::nullopt; }
  bool has_dictation_tap() const override { return false; }
  bool is_capturing_mic() const override { return false; }
  void start(AppHandle&, inference::ModelPaths) override {}
  void restart(AppHandle&, inference::ModelPaths) override {}
  void shutdown() override {}
  Status start_session(SessionStartRequest) override {
    return fail("engine workers not ready");
  }
  void stop_session_any(StopReason) override {}
  void stop_session(std::optional<std::uint64_t>, StopReason) override {}
  void wait_until_stopped() override {}
  Status start_capture(const CaptureRequest&, AppHandle&) override {
    return fail("engine workers not ready");
  }
  void stop_engine_capture() override {}
  std::optional<std::vector<float>> read_session_audio(double, double) override {
    return std::nullopt;
  }
  bool move_session_audio(const std::filesystem::path&, bool) override { return false; }
  std::shared_ptr<audio_capture::CaptureSession> capture_session() const override {
    return nullptr;
  }
  bool is_deaf_to_own_audio() const override { return true; }
  void set_session_vocabulary(std::vector<inference::vocab::VocabularyTerm>) override {}
};

} // namespace vorma::app::engine
