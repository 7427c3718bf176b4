// The two PCM sender threads of a capture backend, "pcm-sender-mic" and
// "pcm-sender-sys": each drains its lane's frame channel from the
// echo-cancellation thread and hands every 10 ms frame on, through the mute
// gate, to the MP3 writer and the engine's lane (the microphone's live samples
// also to the dictation tap), counting samples and queue figures.
//
//   auto senders = spawn_pcm_senders(std::move(inputs), [&] { backend.reset(); });
//   ...
//   backend.reset();              // frame channels disconnect
//   join_pcm_senders(*senders);   // every queued frame has been delivered
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/audio_capture/aec_pipeline.h"
#include "app/audio_capture/capture_engine.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::metrics {
class SessionMetrics;
}

namespace vorma::app::audio_capture {

using SampleCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// How long a sender waits for a frame before it looks at the stop flag.
inline constexpr std::chrono::milliseconds kPcmReceiveTimeout{250};

struct PcmSenderInputs {
  AecFrameReceiver mic;
  AecFrameReceiver system;
  LaneConsumers lanes;
  std::shared_ptr<Mp3Writer> mp3; // null: recording without audio artefacts
  SampleCounter mic_samples;
  SampleCounter system_samples;
  std::shared_ptr<metrics::SessionMetrics> metrics;
};

// The handle of both threads; consumed by `join_pcm_senders`.
struct PcmSenders {
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<NamedThread> mic;
  std::optional<NamedThread> system;
};

// "mic" or "system".
std::string_view pcm_lane_label(Lane lane);

// Spawns "pcm-sender-sys" then "pcm-sender-mic". When a thread cannot be
// created the error is "Failed to spawn {label} thread: {cause}"; before
// joining a sender already started, `stop_producers` is called so that its
// channel disconnects and the join cannot wait on a live stream.
Result<PcmSenders> spawn_pcm_senders(PcmSenderInputs inputs,
                                     const std::function<void()>& stop_producers);

// Sets the stop flag and joins the mic, then the system thread. A sender
// leaves only after its channel has been quiet for 250 ms or has disconnected,
// so every frame still queued is delivered first.
void join_pcm_senders(PcmSenders& senders);

// One sender's loop, as the thread runs it (tests call it directly).
struct PcmSenderLoop {
  AecFrameReceiver receiver;
  Lane lane = Lane::Mic;
  LaneConsumers lanes;
  std::shared_ptr<Mp3Writer> mp3;
  SampleCounter samples;
  std::shared_ptr<metrics::SessionMetrics> metrics;
  std::shared_ptr<std::atomic<bool>> stop;
};
void run_pcm_sender(PcmSenderLoop loop);

} // namespace vorma::app::audio_capture
