// The live capture session of a recording: its backend (microphone stream,
// system-audio loop-back, echo-cancellation thread), its working folder and MP3
// writer, and the PCM senders that feed the engine's lanes; started and
// stopped through the engine's capture slot, with two services on a running
// session: reading back a window of captured audio and moving the session's
// files into a meeting's audio folder.
//
//   auto started = start_capture(engine, {.start_stamp = stamp, .mic_id = saved_mic});
//   auto samples = read_capture_window(engine, 12.0, 15.5);
//   move_session_audio(engine, meeting_audio_dir, /*keep_mp3=*/true);
//   stop_engine_capture(engine);
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_capture/aec_pipeline.h"
#include "app/audio_capture/capture_engine.h"
#include "app/audio_capture/capture_types.h"
#include "app/audio_capture/levels.h"
#include "app/audio_capture/mic_events.h"
#include "app/audio_capture/mic_stream.h"
#include "app/audio_capture/pcm_senders.h"
#include "app/audio_capture/system_loopback.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::metrics {
class SessionMetrics;
}

namespace vorma::app::audio_capture {

struct BackendStart;
struct CaptureStartOptions;
class CaptureSession;

inline constexpr std::string_view kActiveSessionDir = ".active_session";
inline constexpr std::string_view kNoMicrophoneLabel = "(no microphone)";

// Labels of a running backend.
struct BackendDescription {
  std::string mic_device_name;              // "(no microphone)" without one
  std::optional<std::string> opened_mic_id; // the requested id when a device matched it
  std::optional<std::string> endpoint_id;   // the opened device's server id
};

// The devices and threads of one capture backend. Created empty by
// `new_backend`, filled by `start_real_backend`; destroying it (or `reset`)
// stops the microphone, the loop-back thread and the echo-cancellation thread,
// so both frame channels disconnect.
class CaptureBackend {
public:
  CaptureBackend(std::shared_ptr<CaptureHost> host,
                 std::shared_ptr<metrics::SessionMetrics> metrics, MicEventSender device_errors,
                 std::optional<std::string> requested_output);
  CaptureBackend(CaptureBackend&&) noexcept;
  CaptureBackend& operator=(CaptureBackend&&) noexcept;
  ~CaptureBackend();

  // Stops and releases whatever still runs; safe to call more than once.
  void reset();
  bool running() const;
  // The echo delay currently fed to the canceller, ms (both streams' latencies).
  int stream_delay_ms() const;

  struct Parts; // the devices and threads

private:
  friend std::expected<BackendStart, CaptureError>
  start_real_backend(CaptureBackend& backend, const std::optional<std::string>& mic_id);
  std::shared_ptr<CaptureHost> host_;
  std::shared_ptr<metrics::SessionMetrics> metrics_;
  MicEventSender device_errors_;
  std::optional<std::string> requested_output_;
  std::unique_ptr<Parts> parts_;
};

CaptureBackend new_backend(std::shared_ptr<CaptureHost> host,
                           std::shared_ptr<metrics::SessionMetrics> metrics,
                           MicEventSender device_errors,
                           std::optional<std::string> requested_output);

// What a started backend hands to the session.
struct BackendStart {
  AecFrameReceiver mic_pcm;
  AecFrameReceiver system_pcm;
  SharedText output_in_use;
  SharedOutputHook output_hook;
  bool no_microphone = false;
  bool hears_own_audio = true;
  BackendDescription description;
  std::shared_ptr<AudioLevels> levels;
};

// Resets the backend, starts the loop-back thread and waits for its report,
// then opens the microphone (not strictly: an unknown id takes the default
// input; no input at all records system audio only) and starts "aec".
std::expected<BackendStart, CaptureError>
start_real_backend(CaptureBackend& backend, const std::optional<std::string>& mic_id);

// The engine-side state the capture session lives in: the lane consumers, the
// session metrics, the MP3 starter and the sample reader, and the capture
// slot, which holds at most one session.
struct CaptureEngine {
  std::shared_ptr<CaptureHost> host;
  LaneConsumers lanes;
  std::shared_ptr<metrics::SessionMetrics> metrics;
  Mp3EncoderStarter start_mp3;
  SampleWindowReader read_samples;
  // Engine-wide: whether the system capture hears this program's own output.
  std::shared_ptr<std::atomic<bool>> hears_own_audio = std::make_shared<std::atomic<bool>>(false);
  // Meeting time (s) at which the current capture session began.
  std::atomic<double> session_offset{0.0};

  std::mutex slot_mutex; // held for a whole start and a whole stop
  std::shared_ptr<CaptureSession> slot;

  // Which session may remove the working folder: each start takes it over, so
  // a session released after a newer one started never removes the newer
  // one's files.
  struct FolderOwner {
    std::mutex mutex;
    std::uint64_t epoch = 0;
  };
  std::shared_ptr<FolderOwner> folder_owner = std::make_shared<FolderOwner>();
};

// The running parts a stop or a restart takes out of the session.
struct BackendHolder {
  std::optional<CaptureBackend> backend;
  std::optional<PcmSenders> senders;
  AudioLevelsTask levels;
  std::shared_ptr<Mp3Writer> mp3_tap;
};

// One live capture. Shared by the capture slot and whoever works on it; the
// last holder's release runs the final teardown (stops what still runs,
// finishes the MP3 writer and removes the working folder with what it holds).
class CaptureSession {
public:
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;
  ~CaptureSession();

  std::filesystem::path folder; // <audio>/.active_session
  SampleCounter mic_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  SampleCounter system_samples = std::make_shared<std::atomic<std::uint64_t>>(0);

  // Held by a stop and across a whole restart, so the two never interleave.
  std::mutex backend_mutex;
  BackendHolder holder; // guarded by backend_mutex

  std::shared_ptr<Mp3Writer> mp3; // null: no audio artefacts
  std::atomic<bool> stopped{false};
  std::atomic<bool> has_microphone{false};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> switches_to_requested{0};
  std::atomic<std::uint64_t> rebuilds_to_default{0};
  SharedText current_mic = new_shared_slot();
  SharedText pinned_mic = new_shared_slot();
  SharedText output_to_capture = new_shared_slot();
  SharedText requested_output = new_shared_slot();

  BackendDescription description() const;
  void set_description(BackendDescription description);
  // The saved output while the loop-back captures it, else nothing.
  std::optional<std::string> output_in_use() const;
  void set_output_in_use(SharedText slot);

  std::shared_ptr<std::atomic<bool>> hears_own_audio;
  std::shared_ptr<CaptureHost> host;
  LaneConsumers lanes;
  std::shared_ptr<metrics::SessionMetrics> metrics;
  MicEventSender device_errors;

  // Cleared when the working folder must outlive the session (it was replaced,
  // or moving its files out failed): the final teardown then leaves it alone
  // and the next start moves it aside.
  std::atomic<bool> owns_folder{true};
  std::shared_ptr<CaptureEngine::FolderOwner> folder_owner;
  std::uint64_t folder_epoch = 0;

private:
  friend Status start_capture(CaptureEngine& engine, const CaptureStartOptions& options);
  CaptureSession() = default;
  mutable std::mutex description_mutex_;
  BackendDescription description_;
  mutable std::mutex output_mutex_;
  SharedText output_in_use_;
};

struct CaptureStartOptions {
  std::uint64_t start_stamp = 0; // unbiased interrupt time of the session start
  bool record_audio = true;      // audioRecordingEnabled
  bool split_tracks = false;     // audioSplitTracksEnabled
  std::optional<std::string> mic_id;
  bool explicit_mic = false;               // chosen for this session (not the saved selection)
  std::optional<std::string> saved_output; // systemAudioOutput
};

// Starts a capture session into the engine's slot. A session already there is
// stopped as a normal stop would (its audio is kept: its working folder is
// moved aside like a crashed one). The error text has also been emitted as a
// capture error event.
Status start_capture(CaptureEngine& engine, const CaptureStartOptions& options);

// Stops the backend, drains and joins the senders, finishes the MP3 writer.
// Blocks; stopping twice is harmless.
void stop_capture(CaptureSession& session);

// The engine's stop operation: stops the live session and empties the slot.
void stop_engine_capture(CaptureEngine& engine);

// The session in the slot, if any.
std::shared_ptr<CaptureSession> live_session(CaptureEngine& engine);

// Samples (16 kHz mono) of a window in meeting seconds, read back from the live
// session's data file after flushing the MP3 writer up to its end.
std::optional<std::vector<float>> read_capture_window(CaptureEngine& engine, double start,
                                                      double end);

// Stops the live session and moves its non-empty files into `meeting_dir`
// (without the MP3 files unless `keep_mp3`). False when nothing was moved;
// a session that captured nothing is left untouched.
bool move_session_audio(CaptureEngine& engine, const std::filesystem::path& meeting_dir,
                        bool keep_mp3);

// Installs the host's output-changed hook on a backend's hook slot.
void install_output_hook(CaptureHost& host, const SharedOutputHook& slot);

// Internal steps the restart shares with the start.
namespace internal {
// Starts PCM senders and the levels task for a started backend into `holder`.
Status start_backend_feeds(CaptureSession& session, BackendStart& start, BackendHolder& holder);
// Takes the running parts out and stops them in order: backend, senders, levels.
void tear_down(BackendHolder& holder);
// The file work of `move_session_audio` on a stopped session.
bool move_session_files(CaptureSession& session, const std::filesystem::path& meeting_dir,
                        bool keep_mp3);
} // namespace internal

} // namespace vorma::app::audio_capture
