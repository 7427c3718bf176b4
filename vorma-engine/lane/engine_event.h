// What the engine tells the front end through the host's `emit_event`: the
// variants of the `engine:event` payload besides the utterances the host
// receives through `deliver_utterance`. The host owns the byte form.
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

// "audioLevels".
struct AudioLevels {
  double mic_rms = 0.0;
  double system_rms = 0.0;
};

// "modelsReady".
struct ModelsReady {};

// "utterance" is a `CommittedUtterance`.
using EngineEvent =
    std::variant<CommittedUtterance, HealthWarning, EngineError, AudioLevels, ModelsReady>;

} // namespace vorma::engine
