// What the live capture needs from the rest of the program, as small roles:
// the engine's lane consumers (lane entry, mute gate, dictation tap), the
// session's MP3 writer, the sample-file window reader, and the capture host
// (events, the audio folder, the sound server, timers). The capture session
// is written against these only; the engine and the application fill them in,
// tests use the fakes in app/audio_capture/testing/.
//
//   LaneConsumers lanes{engine_lane_sink, engine_mute_gate, dictation_tap};
//   lanes.sink->push_lane_audio(Lane::Mic, frame.samples, frame.frame_time);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/audio_capture/aec_pipeline.h" // Lane, EchoCancellerFactory
#include "app/audio_capture/health_events.h"
#include "app/audio_capture/levels.h"
#include "platform/audio/audio_system.h"
#include "vorma-core/error.h"

namespace vorma::app::audio_capture {

// The engine's per-lane audio entry. Never blocks: it copies the block and
// offers it to the lane's worker. After an error the lane's sender offers it
// nothing more for the backend's life (the recording itself goes on).
class LaneSink {
public:
  virtual ~LaneSink() = default;
  virtual Status push_lane_audio(Lane lane, std::span<const float> samples,
                                 std::uint64_t frame_time) = 0;
};

// Whether a lane was muted at a capture instant (the user's mute and, for the
// microphone, a dictation hold).
class MuteGate {
public:
  virtual ~MuteGate() = default;
  virtual bool is_lane_muted(Lane lane, std::uint64_t frame_time) const = 0;
};

// The dictation listener's copy of the live microphone; never blocks.
class DictationTap {
public:
  virtual ~DictationTap() = default;
  virtual void dictation_tap_loop(std::span<const float> samples) = 0;
};

// The engine's consumers of both lanes, shared by the two PCM senders.
struct LaneConsumers {
  std::shared_ptr<LaneSink> sink;
  std::shared_ptr<MuteGate> mute_gate;         // null: never muted
  std::shared_ptr<DictationTap> dictation_tap; // null: no tap
};

// The files one session's MP3 writer opens inside the working folder.
struct Mp3Paths {
  std::optional<std::filesystem::path> mix; // audio.mp3, when audio is recorded
  std::filesystem::path data;               // audio.data, always
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> per_source; // mic, system
};

// The running MP3 writer of a session (its encoder thread and feed).
class Mp3Writer {
public:
  virtual ~Mp3Writer() = default;
  // Copies the block into the encoder's feed without waiting; a full feed drops it.
  virtual void write_mp3_lane(Lane lane, std::span<const float> samples,
                              std::uint64_t frame_time) = 0;
  // Whether the encoder still takes work (not finished).
  virtual bool running() const = 0;
  // Asks the encoder to write everything up to `target_sample` (16 kHz samples
  // from the session start), waiting at most `send_deadline` for room in the
  // feed. The future is ready once written; nothing when the request was not
  // accepted.
  virtual std::optional<std::future<void>>
  request_flush(std::uint64_t target_sample, std::chrono::milliseconds send_deadline) = 0;
  // Closes the feed once and waits for the encoder; later calls do nothing.
  virtual void finish() = 0;
};

// Opens the sinks and starts the encoder for one session, or nothing when no
// sink could be opened (the starter logs why).
using Mp3EncoderStarter = std::function<std::shared_ptr<Mp3Writer>(
    std::uint64_t session_start_stamp, const Mp3Paths& paths)>;

// The decoded mono 16 kHz samples of a time window (session seconds) of a
// sample data file, or nothing when the window is empty or the file unreadable.
using SampleWindowReader = std::function<std::optional<std::vector<float>>(
    const std::filesystem::path& data_file, double start, double end)>;

// What the capture session reaches the application through.
class CaptureHost {
public:
  virtual ~CaptureHost() = default;
  // Hands `engine:event` payloads to the front end.
  virtual EngineEventEmitter event_emitter() = 0;
  // The data folder's `audio` folder; nothing while the application is not ready.
  virtual std::optional<std::filesystem::path> audio_dir() = 0;
  // The sound server.
  virtual Result<std::shared_ptr<vorma::audio::AudioSystem>> audio_system() = 0;
  // The echo canceller each backend builds.
  virtual EchoCancellerFactory echo_canceller() { return new_echo_canceller; }
  // Publishes the levels of one backend until the task is cancelled.
  virtual AudioLevelsTask start_levels_task(std::shared_ptr<const AudioLevels> levels) = 0;
  // A monotonic clock and delayed callbacks (the echo-delay refresh runs on it).
  virtual LevelsTimer timer() = 0;
  // The hook the loop-back capture calls when it leaves or regains the saved output.
  virtual std::function<void(bool)> output_changed_hook() = 0;
  // Refreshes the front end's view of the recording (device in use).
  virtual void refresh_session_status() = 0;
};

} // namespace vorma::app::audio_capture
