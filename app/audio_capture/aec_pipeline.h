// The echo-cancellation pipeline of a live recording: one "aec" thread drains
// the microphone and system sample rings, resamples both to 16 kHz, cuts 10 ms
// frames of 160 samples, removes the system audio's echo from the microphone,
// applies the system-lane gain, meters both lanes and hands every frame to its
// lane's PCM sender through a bounded channel.
//
//   auto [sys_tx, sys_rx] = make_aec_channel();
//   AecPipelineInputs in{...};                    // rings, rates, channels, cells
//   NamedThread::spawn("aec", [in = std::move(in)]() mutable { run_aec_pipeline(std::move(in)); });
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/audio_capture/aec_diagnostics.h"
#include "app/audio_capture/capture_types.h"
#include "app/audio_capture/levels.h"
#include "vorma-core/channel.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::metrics {
class SessionMetrics;
}

namespace vorma::app::audio_capture {

inline constexpr std::size_t kAecFrameSamples = 160; // 10 ms at 16 kHz
inline constexpr std::size_t kAecChannelCapacity = 128;

enum class Lane : unsigned { Mic = 0, System = 1 };
// "Mic" or "System".
std::string_view lane_name(Lane lane);

// One finished 10 ms frame of a lane.
struct AecFrame {
  std::vector<float> samples; // exactly 160 at 16 kHz
  std::chrono::steady_clock::time_point queued_at;
  std::uint64_t frame_time = 0; // `unbiased_interrupt_time` (vorma-core/clock.h)
};

// The bounded channel between this thread and a lane's PCM sender: dropping
// the sender disconnects it once drained; dropping the receiver makes every
// later send `Disconnected`.
using AecFrameSender = channel::Sender<AecFrame>;
using AecFrameReceiver = channel::Receiver<AecFrame>;
using AecChannelPair = channel::Pair<AecFrame>;
using SendOutcome = channel::Offer;
inline AecChannelPair make_aec_channel(std::size_t capacity = kAecChannelCapacity) {
  return channel::make_bounded<AecFrame>(capacity);
}

// Puts one frame on `lane`'s channel without waiting, stamping its times and
// counting it in `metrics` (stage 0 mic, 1 system). A full channel drops the
// frame, counts it and warns at drop totals 1, 101, 201, ...; a channel whose
// receiver is gone drops it silently.
SendOutcome send_aec_frame(AecFrameSender& channel, metrics::SessionMetrics& metrics, Lane lane,
                           std::vector<float> samples);

// ---- the system lane's gain ----

// Follows the published target gain over five frames (50 ms).
struct GainRamp {
  float current_db = 0;
  float ramp_start_db = 0;
  float last_target_db = 0;
};
// Applies one frame's share of the ramp towards `target_db` to `frame`. Two
// frames at exactly 0 dB leave the samples bit for bit; a result whose peak
// exceeds 1.0 is scaled to a peak of exactly 1.0.
void apply_gain_ramp(GainRamp& ramp, float target_db, std::span<float> frame);

// ---- the echo canceller ----

// A 16 kHz mono canceller working in 160-sample frames: far-end (render)
// frames in, near-end (capture) frames through a high-pass stage and the echo
// canceller out. Errors carry the facility's text.
class EchoCanceller {
public:
  virtual ~EchoCanceller() = default;
  // The far end as it leaves the speakers, before any lane gain.
  virtual Status process_render(std::span<const float> frame) = 0;
  // The delay between a sound leaving the speakers and reaching the
  // microphone, as the two streams' latencies give it (ms, >= 0).
  virtual void set_stream_delay_ms(int delay_ms) = 0;
  // Cleans one microphone frame into `out` (both 160). True when the canceller
  // produced output for it; false leaves `out` untouched.
  virtual Result<bool> process_capture(std::span<const float> in, std::span<float> out) = 0;
  // The newest echo metrics, when the canceller has any.
  virtual std::optional<EchoMetrics> metrics() = 0;
};

// The canceller of this build (WebRTC's echo canceller with its high-pass
// filter, delay-agnostic estimation and the extended filter), or its set-up
// error.
Result<std::unique_ptr<EchoCanceller>> new_echo_canceller();

using EchoCancellerFactory = std::function<Result<std::unique_ptr<EchoCanceller>>()>;

// ---- the thread ----

struct AecPipelineInputs {
  SampleConsumer system_ring;
  SampleConsumer mic_ring; // an empty placeholder without a microphone
  double system_rate = 48000;
  double mic_rate = 16000; // 16000 without a microphone
  bool no_microphone = false;
  AecFrameSender system_channel;
  AecFrameSender mic_channel;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<AudioLevels> levels;
  std::shared_ptr<metrics::SessionMetrics> metrics;
  // Discontinuity flag and system-lane target gain of the loop-back capture.
  CaptureCells cells;
  // Echo delay measured by the capture side from both streams' latencies, ms;
  // null or negative means unknown (0 is given to the canceller).
  std::shared_ptr<std::atomic<int>> stream_delay_ms;
  // Tests replace the canceller and the idle sleep.
  EchoCancellerFactory canceller = new_echo_canceller;
  Sleeper* sleeper = nullptr; // null: the real sleeper
};

// The body of the "aec" thread. Returns when the stop flag is seen or when
// set-up fails (logged at error); either way both channel senders and both
// ring consumers are released on return.
void run_aec_pipeline(AecPipelineInputs inputs);

} // namespace vorma::app::audio_capture
