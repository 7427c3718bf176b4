// Everything the engine, its host and the capture tell the front end as one
// `engine:event` payload, tagged by its `type`. The workers raise the
// utterances and the warnings and errors of their own; the host raises the
// session and mute events. The host owns the byte form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vorma-engine/lane/utterance.h"

namespace vorma::engine {

// The `kind` of a "healthWarning", in wire order.
enum class HealthWarningKind : std::uint8_t {
  MicUnavailable = 0,
  AudioArtifactsUnavailable = 1,
  AudioSourceFallback = 2,
  AsrDegraded = 3,
  DeviceRecovered = 4,
  MicLost = 5,
};

// The channel of a saved device choice: "mic" or "system".
enum class CaptureChannel : std::uint8_t { Mic, System };

// One saved device choice that capture did not honour.
struct StaleSelection {
  std::string device_uid;
  CaptureChannel channel = CaptureChannel::Mic;
};

// "healthWarning": the recording goes on, degraded.
struct HealthWarning {
  HealthWarningKind kind = HealthWarningKind::MicUnavailable;
  std::string message;
  std::optional<std::uint32_t> consecutive_failures; // capture never sets it
  std::vector<StaleSelection> selections;
};

// The `kind` of an "error".
enum class EngineErrorKind : std::uint8_t { ModelLoad, Capture, RecordingStart, WorkerCrash };

// "error".
struct EngineError {
  std::string message;
  bool fatal = false;
  EngineErrorKind kind = EngineErrorKind::ModelLoad;
};

// A session has gone live (a recording or a file import).
struct SessionStarted {
  std::optional<std::string> session_id;
  std::optional<std::string> meeting_id;
  std::optional<double> started_at; // seconds since the Unix epoch
  bool is_resume = false;
};

// A session has ended.
struct SessionStopped {
  std::optional<std::string> session_id;
  std::optional<std::string> meeting_id;
  bool discarded = false;
  bool is_import = false;
};

// A source was muted or unmuted; `source` is "microphone" or "system".
struct MuteChanged {
  std::string source;
  bool is_muted = false;
};

// "modelsReady".
struct ModelsReady {};

// "utterance" is a `CommittedUtterance`.
// The variants of the payload; an utterance is a `CommittedUtterance` in any
// of its states.
using EngineEvent = std::variant<ModelsReady, SessionStarted, SessionStopped, CommittedUtterance,
                                 EngineError, MuteChanged, HealthWarning>;

} // namespace vorma::engine
