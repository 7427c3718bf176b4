// Rebuilding the capture backend of a running recording without ending it: a
// microphone switch (trying the requested microphone, then the one in use), a
// rebuild on the current or the default microphone, or a move to the output
// now in the session's output slot. Requests decided on an older session
// generation are refused, so the latest decision wins.
//
//   auto r = restart_backend(*session, RestartRequest::switch_mic("usb-mic", session->generation));
//   if (!r && r.error().kind == RestartError::Kind::Stale) return;   // overtaken
//   Status s = switch_capture_device(*session, chosen_output, settings.system_audio_output);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/audio_capture/capture_session.h"
#include "vorma-core/error.h"

namespace vorma::app::audio_capture {

struct RestartRequest {
  enum class Kind : std::uint8_t { SwitchMic, Rebuild, Output };
  Kind kind = Kind::Output;
  std::string device_id;        // SwitchMic
  std::uint64_t generation = 0; // SwitchMic, Rebuild: the generation it was decided on
  bool to_default = false;      // Rebuild

  static RestartRequest switch_mic(std::string device_id, std::uint64_t generation) {
    return {Kind::SwitchMic, std::move(device_id), generation, false};
  }
  static RestartRequest rebuild(std::uint64_t generation, bool to_default) {
    return {Kind::Rebuild, {}, generation, to_default};
  }
  static RestartRequest output() { return {}; }
};

struct RestartReport {
  BackendDescription description;
  std::uint64_t teardown_ms = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t total_ms = 0;
  // A microphone switch that landed on the previous microphone, not the requested one.
  bool rolled_back = false;
};

struct RestartError {
  enum class Kind : std::uint8_t { Stale, Failed };
  Kind kind = Kind::Failed;
  std::uint64_t decided_on = 0; // Stale
  std::uint64_t now_on = 0;     // Stale
  std::string message;          // Failed

  // "decided on generation {}, capture is now on {}" or the message.
  std::string display() const;
};

// Tears the session's backend down and starts a new one on the same session
// (lanes, counters, MP3 writer and folder kept). Blocks while a stop or
// another restart holds the session, and on the new loop-back's first report:
// call it from a plain thread or the blocking pool. When every microphone
// choice fails (or a rebuild fails) the user is told with a capture error event
// and the session is left without a backend.
std::expected<RestartReport, RestartError> restart_backend(CaptureSession& session,
                                                           const RestartRequest& request);

// Points the system capture at `explicit_output`, or at `fallback_output`
// (normally the saved systemAudioOutput) when none is given, restarting the
// backend unless capture already is where it should be. The error is
// "stale: {}" or the restart's message.
Status switch_capture_device(CaptureSession& session,
                             const std::optional<std::string>& explicit_output,
                             const std::optional<std::string>& fallback_output);

} // namespace vorma::app::audio_capture
