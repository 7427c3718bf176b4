/*
 * Turns capture trouble into log lines and `engine:event` payloads. A typical emit function writes
 * its log line, fills in an engine event and hands it to the emitter it was given; on the way the
 * event is serialised to text and parsed back into an OrderedJson. The emitter is a plain callable
 * that may be empty, and then only the log line remains. Emit results are dropped, so an
 * unreachable front end doesn't change the caller's control flow. The output-changed hook is the
 * one path that first moves its work onto the runtime.
 */
#include "app/audio_capture/health_events.h"

#include "app/engine/engine_event_json.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture::health";
constexpr std::string_view kEngineEvent = "engine:event";

// The capture's emitter carries values, so the event's one byte form is read
// back into one; these events are rare.
OrderedJson engine_event_payload(vorma::engine::EngineEvent event) {
  // Callers pass a HealthWarning or an EngineError, which converts to EngineEvent at the call, so
  // both payload kinds go through the same serialiser.
  return OrderedJson::parse(engine::engine_event_json(event));
}

// The emitter is tested before the call because calling an empty std::function throws
// std::bad_function_call.
void emit_warning(const EngineEventEmitter& emit, HealthWarning warning) {
  // A warning that cannot reach the front end changes nothing for capture.
  if (emit) (void)emit(health_warning_payload(warning));
}

} // namespace

// The returned callable holds `app` by reference, so the AppHandle must outlive every copy of it,
// including copies captured by queued tasks.
EngineEventEmitter engine_event_emitter(AppHandle& app) {
  // The same shell path as every other `engine:event`, so in-process listeners hear these too.
  return [&app](const OrderedJson& payload) -> Status {
    // An indent of -1 gives one compact line. The replace handler writes U+FFFD for invalid UTF-8,
    // where the default handler would throw out of the emitter.
    return app.shell().emit_payload_text(
        kEngineEvent, payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
  };
}

OrderedJson health_warning_payload(const HealthWarning& warning) {
  return engine_event_payload(warning);
}

OrderedJson capture_error_payload(std::string_view message) {
  return engine_event_payload(vorma::engine::EngineError{std::string(message), false,
                                                         vorma::engine::EngineErrorKind::Capture});
}

std::string capture_start_failed_text(std::string_view backend_error) {
  return fmt::format("Failed to start audio capture: {}", backend_error);
}

std::string session_writers_failed_text(std::string_view cause) {
  return fmt::format("Failed to create session audio writers: {}", cause);
}

void emit_mic_unavailable(const EngineEventEmitter& emit) {
  log::info(kTarget, "Capture running without a microphone — surfacing healthWarning to UI");
  // The two trailing empty fields are the failure count and the stale selections; left empty,
  // their keys don't appear in the payload.
  emit_warning(emit, {HealthWarningKind::MicUnavailable, "Recording system audio only.", {}, {}});
}

void emit_audio_artifacts_unavailable(const EngineEventEmitter& emit) {
  emit_warning(emit, {HealthWarningKind::AudioArtifactsUnavailable,
                      "Recording will have no saved audio.",
                      {},
                      {}});
}

void emit_source_fallback(const EngineEventEmitter& emit, CaptureChannel channel,
                          std::string_view device_uid) {
  // Any channel other than Mic gets the system wording, in the log line and in the message alike.
  const bool mic = channel == CaptureChannel::Mic;
  log::warn(kTarget, "Audio source fallback: {}={}", mic ? "Mic" : "System", device_uid);
  emit_warning(emit, {HealthWarningKind::AudioSourceFallback,
                      mic ? "Your microphone selection couldn't be used."
                          : "Your system audio output selection couldn't be used.",
                      {},
                      {StaleSelection{std::string(device_uid), channel}}});
}

void emit_mic_fell_back(const EngineEventEmitter& emit) {
  log::warn(kTarget, "Rebuild fell back from the pinned mic to the default input");
  emit_warning(emit, {HealthWarningKind::DeviceRecovered,
                      "Your selected microphone stopped working, so recording switched to the "
                      "default microphone.",
                      {},
                      {}});
}

void emit_capture_error(const EngineEventEmitter& emit, std::string_view message) {
  // The message is passed as an argument to "{}", so braces in a backend's error text are printed
  // and not read as format fields.
  log::error(kTarget, "{}", message);
  if (emit) (void)emit(capture_error_payload(message));
}

void output_fallback_task(const EngineEventEmitter& emit, bool on_saved_output,
                          const std::function<void()>& refresh_session_status) {
  if (!on_saved_output) {
    log::warn(kTarget, "Capture left the saved system audio output for the default output");
    emit_warning(emit, {HealthWarningKind::DeviceRecovered,
                        "Your selected output disconnected. Recording continues from another.",
                        {},
                        {}});
  }
  // The refresh comes last and in both cases, after any warning has been handed over. An empty
  // function is allowed and skipped.
  if (refresh_session_status) refresh_session_status();
}

std::function<void(bool)> output_changed_hook(Runtime& runtime, EngineEventEmitter emit,
                                              std::function<void()> refresh_session_status) {
  // The loop-back thread calls the hook; the work runs on the runtime so that
  // capture never waits on the front end.
  return [&runtime, emit = std::move(emit),
          refresh = std::move(refresh_session_status)](bool on_saved_output) {
    // The task takes its own copies of both callables, so it stays valid if the hook is destroyed
    // while the task is queued. `runtime` is held by reference and must outlive the hook.
    runtime.spawn(
        [emit, refresh, on_saved_output] { output_fallback_task(emit, on_saved_output, refresh); });
  };
}

void log_capture_hearing(std::optional<bool> previous, bool hears_own_audio) {
  // Without a previous state the comparison is skipped, so a fresh start is logged whichever way
  // it goes. True followed by true returns here; true followed by false goes on to log "Capture
  // restarted" at info.
  if (previous && *previous == hears_own_audio) return;
  const std::string_view label = previous ? "Capture restarted" : "Capture started";
  if (hears_own_audio)
    log::warn(kTarget, "{}: the recogniser can hear vorma's own audio", label);
  else
    log::info(kTarget, "{}: the recogniser is deaf to vorma's own audio", label);
}

} // namespace vorma::app::audio_capture
