// Capture health reported to the front end: "healthWarning" payloads while a
// recording goes on degraded, "error" payloads of kind "capture" when a start
// or restart failed, each with the log line that goes with it.
//
//   auto emit = engine_event_emitter(app);
//   emit_source_fallback(emit, CaptureChannel::Mic, saved_mic_uid);
//   emit_capture_error(emit, capture_start_failed_text(error.message));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-engine/lane/engine_event.h"

namespace vorma::app {
class AppHandle;
class Runtime;
} // namespace vorma::app

namespace vorma::app::audio_capture {

// Hands one `engine:event` payload to the front end. The capture code drops the result.
using EngineEventEmitter = std::function<Status(const OrderedJson& payload)>;

// The application's emitter: sends the payload as `engine:event` to every window.
EngineEventEmitter engine_event_emitter(AppHandle& app);

using vorma::engine::CaptureChannel;
using vorma::engine::HealthWarning;
using vorma::engine::HealthWarningKind;
using vorma::engine::StaleSelection;

// {"type":"healthWarning","kind",...,"message",...} with `consecutiveFailures`
// and `selections` only when present.
OrderedJson health_warning_payload(const HealthWarning& warning);
// {"type":"error","message":...,"fatal":false,"kind":"capture"}.
OrderedJson capture_error_payload(std::string_view message);

// Texts of the capture errors.
inline constexpr std::string_view kCaptureNotReadyText =
    "Audio capture couldn't start because the app isn't ready yet.";
inline constexpr std::string_view kMicSwitchStoppedText =
    "Audio capture stopped while switching the microphone. Recording is no longer capturing "
    "audio.";
inline constexpr std::string_view kSystemAudioLostText =
    "Recording lost system audio when the output changed.";
// "Failed to start audio capture: {}" with the backend's error text.
std::string capture_start_failed_text(std::string_view backend_error);
// "Failed to create session audio writers: {}".
std::string session_writers_failed_text(std::string_view cause);

// Recording without a microphone: logs at info and warns "micUnavailable".
void emit_mic_unavailable(const EngineEventEmitter& emit);
// The session has neither an MP3 nor a data writer: warns "audioArtifactsUnavailable"
// (the caller has already logged the folder or encoder error).
void emit_audio_artifacts_unavailable(const EngineEventEmitter& emit);
// The saved device of `channel` was not used: logs "Audio source fallback: Mic=<id>"
// (or System=) at warn and warns "audioSourceFallback" with that one selection.
void emit_source_fallback(const EngineEventEmitter& emit, CaptureChannel channel,
                          std::string_view device_uid);
// A rebuild asked for the pinned microphone and got the default input.
void emit_mic_fell_back(const EngineEventEmitter& emit);
// A start or restart failed: logs `message` at error and emits the capture error.
void emit_capture_error(const EngineEventEmitter& emit, std::string_view message);

// Body of the output-changed hook's task: off the saved output it warns
// "deviceRecovered"; either way it refreshes the session status.
void output_fallback_task(const EngineEventEmitter& emit, bool on_saved_output,
                          const std::function<void()>& refresh_session_status);
// The hook the session start installs: each call runs `output_fallback_task` on the runtime.
std::function<void(bool)> output_changed_hook(Runtime& runtime, EngineEventEmitter emit,
                                              std::function<void()> refresh_session_status);

// Logs whether the recogniser can hear the program's own audio, only when that
// changed: `previous` is none for a fresh start ("Capture started"), else the
// previous state ("Capture restarted").
void log_capture_hearing(std::optional<bool> previous, bool hears_own_audio);

} // namespace vorma::app::audio_capture
