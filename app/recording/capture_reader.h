// Reading which programs record from a microphone: the sound server's
// recording streams on every capture endpoint (a source that is not a sink
// monitor), turned into process ids. The connection is the "enumerator": the
// poller keeps one across readings and drops it after a failed one. Tests
// register a `MicDetection` with a fake connector and sleeper.
//
//   auto& detection = mic_detection(app);
//   CaptureRead read = read_with_retry(detection, "Mic monitor", 3, std::chrono::seconds(2));
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/recording/capture_process.h"
#include "app/recording/mic_users.h"
#include "platform/audio/audio_system.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

// How logs name the way microphone use is detected.
inline constexpr std::string_view kDetectionName = "PulseAudio source-output";

// One connection to the sound server that can be read many times.
class CaptureEnumerator {
public:
  virtual ~CaptureEnumerator() = default;
  // One reading. A server that does not answer fails the whole read. Ids new
  // to `logged` (when given) are added to it and logged once.
  virtual Result<CaptureRead> read(std::set<std::string>* logged) = 0;
};

using CaptureConnector = std::function<Result<std::unique_ptr<CaptureEnumerator>>()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// The reader's dependencies, registered on the application handle.
struct MicDetection {
  CaptureConnector connect;
  Sleeper sleep;
};

// The registered detection, else the PulseAudio one with real sleeps.
MicDetection mic_detection(AppHandle& app);

// Connects to the user's PulseAudio server.
CaptureConnector pulse_capture_connector();

// Readings over a connected audio system: every source that is not a sink
// monitor is an endpoint; its recording streams name the apps on it.
std::unique_ptr<CaptureEnumerator>
audio_capture_enumerator(std::shared_ptr<vorma::audio::AudioSystem> audio, ProcessIdentifier identify);

// Up to `attempts` readings `pause` apart (the first at once) until one is
// complete; else the last partial reading, else an empty one (logged).
CaptureRead read_with_retry(const MicDetection& detection, std::string_view label, int attempts,
                            std::chrono::milliseconds pause);

// The microphone users of a retried reading labelled "Call probe" (2 s
// pause); nothing when no program holds the microphone.
std::optional<CaptureUsers> probe_capture_sessions(const MicDetection& detection, int attempts);

} // namespace vorma::app::recording
