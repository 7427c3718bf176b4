/*
 * Drains two sample rings, resamples both to 16 kHz, cuts 160-sample frames, cancels the system
 * audio's echo in the microphone lane and queues the results on two bounded channels. Set-up
 * builds two resamplers and a canceller, then hands them to a runner that loops until a stop flag
 * is seen. A pass goes pop, drift check, resample, cut and process, send; samples that do not fill
 * a frame wait for the next pass. The far-end frame has to reach the canceller before the
 * microphone frame cut beside it, and before the system gain touches it. Sends never wait, so a
 * slow receiver costs frames, not time in this loop.
 */
#include "app/audio_capture/aec_pipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <time.h>

#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "app/audio_capture/rate_drift.h"
#include "app/audio_capture/resampler.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"
#include "vorma-core/session_metrics.h"

namespace vorma::app::audio_capture {

namespace {

constexpr std::string_view kAecTarget = "vorma_app::audio_capture::aec";
constexpr std::string_view kRunnerTarget = "vorma_app::audio_capture::aec_runner";
constexpr int kRate = 16000;
// Upper bound of one pop per ring: about 85 ms of audio at 48 kHz, 256 ms at 16 kHz. A larger
// backlog is worked off over several passes without sleeping.
constexpr std::size_t kPopSamples = 4096;
// Room for 16 frames of 160 samples. This is a reservation, not a limit: the vectors still grow if
// a pass yields more.
constexpr std::size_t kAccumulatorRoom = 2560;
// The capture-side delay line stays at 0: the canceller estimates the echo
// delay itself from the stream delay it is given.
constexpr int kDelayLineSamples = 0;

metrics::Stage stage_of(Lane lane) {
  return lane == Lane::Mic ? metrics::Stage::MicAecPcm : metrics::Stage::SysAecPcm;
}

} // namespace

std::string_view lane_name(Lane lane) { return lane == Lane::Mic ? "Mic" : "System"; }

// The send is counted before the offer, whatever its outcome. The queue depth is read after an
// accepted offer, so it includes the new frame unless the receiver has already taken it.
SendOutcome send_aec_frame(AecFrameSender& channel, metrics::SessionMetrics& metrics, Lane lane,
                           std::vector<float> samples) {
  metrics.count_send(static_cast<unsigned>(lane));
  AecFrame frame{std::move(samples), std::chrono::steady_clock::now(), unbiased_interrupt_time()};
  const SendOutcome outcome = channel.offer(std::move(frame));
  switch (outcome) {
  case SendOutcome::Accepted: metrics.record_depth(stage_of(lane), channel.len()); break;
  case SendOutcome::Full: {
    const std::uint64_t total = metrics.record_drop(stage_of(lane));
    // The total is the session's running count for this lane's stage, so the remainder test logs
    // one drop in a hundred and a stalled receiver cannot flood the log.
    if (total % 100 == 1)
      log::warn(kAecTarget, "{} audio channel full — dropped {} frames total", lane_name(lane),
                total);
    break;
  }
  case SendOutcome::Disconnected: break;
  }
  return outcome;
}

// ---- gain ----

void apply_gain_ramp(GainRamp& ramp, float target_db, std::span<float> frame) {
  // A new target restarts the ramp from wherever the gain stands. Retargeting from 10 dB to 0 dB
  // while at 4 dB gives a step of 0.8 dB, not the 2 dB of the ramp it interrupts.
  if (target_db != ramp.last_target_db) {
    ramp.ramp_start_db = ramp.current_db;
    ramp.last_target_db = target_db;
  }
  const float step = std::abs(ramp.last_target_db - ramp.ramp_start_db) / 5.0f;
  const float old_db = ramp.current_db;
  // Assigning the target itself, rather than adding a last step, ends the ramp on the exact value.
  // The 0 dB test below compares floats exactly and relies on this.
  float new_db = ramp.last_target_db;
  const float distance = ramp.last_target_db - old_db;
  if (std::abs(distance) > step) new_db = old_db + (distance > 0 ? step : -step);
  ramp.current_db = new_db;
  if (old_db == 0.0f && new_db == 0.0f) return;

  // Decibels become amplitude factors here, hence the division by 20: 6 dB is a factor of about 2.
  // The factor is interpolated linearly between the two ends, not in decibels.
  const float g0 = std::pow(10.0f, old_db / 20.0f);
  const float g1 = std::pow(10.0f, new_db / 20.0f);
  // The divisor is 159 for a 160-sample frame, so the first sample gets g0 and the last g1. The
  // next frame starts at this g1, which leaves no gain jump at the border. The minimum of 2 keeps
  // a one-sample frame from dividing by zero.
  const float span = static_cast<float>(std::max<std::size_t>(frame.size(), 2) - 1);
  float peak = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] *= g0 + (g1 - g0) * static_cast<float>(i) / span;
    peak = std::max(peak, std::abs(frame[i]));
  }
  // The whole frame is divided by its peak instead of clipping single samples, which keeps the
  // waveform's shape. The ramp state is left alone, so the next frame starts from the unreduced
  // gain.
  if (peak > 1.0f)
    for (float& s : frame)
      s /= peak;
}

// ---- the canceller of this build ----

namespace {

std::string apm_error(std::string_view what, int code) {
  return fmt::format("{} failed (audio processing error {})", what, code);
}

// WebRTC audio processing 0.3 (its AEC with the high-pass filter and
// delay-agnostic estimation; Debian ships no AEC3 build). The extended filter
// stays off: with it this version hands back frames of NaN now and then.
// Metrics map as:
//   erl   <- EchoCancellation::Metrics::echo_return_loss.instant (dB)
//   erle  <- EchoCancellation::Metrics::echo_return_loss_enhancement.instant (dB)
//   delay <- GetDelayMetrics median (ms)
// WebRTC reports -100 for a figure it has no value for yet; such a figure keeps
// the previous one.
class WebRtcEchoCanceller final : public EchoCanceller {
public:
  static Result<std::unique_ptr<EchoCanceller>> create() {
    webrtc::Config config;
    // webrtc::Config takes ownership of the option objects given to Set, so the bare new needs no
    // matching delete here.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(false));
    // The unique_ptr owns the module from here on, so an early return below frees it.
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    if (!apm) return fail("the audio processing module could not be created");
    using AP = webrtc::AudioProcessing;
    // Input, output and reverse stream all run at 16 kHz mono, which matches the StreamConfig
    // passed with the frames later and needs no conversion inside the module.
    if (int rc = apm->Initialize(kRate, kRate, kRate, AP::kMono, AP::kMono, AP::kMono); rc != 0)
      return fail(apm_error("initialisation", rc));
    if (int rc = apm->high_pass_filter()->Enable(true); rc != 0)
      return fail(apm_error("enabling the high-pass filter", rc));
    auto* aec = apm->echo_cancellation();
    if (int rc = aec->Enable(true); rc != 0)
      return fail(apm_error("enabling the echo canceller", rc));
    // Metrics and delay logging are off unless enabled; metrics() below depends on both for its
    // figures.
    if (int rc = aec->enable_metrics(true); rc != 0)
      return fail(apm_error("enabling echo metrics", rc));
    if (int rc = aec->enable_delay_logging(true); rc != 0)
      return fail(apm_error("enabling delay logging", rc));
    return std::unique_ptr<EchoCanceller>(new WebRtcEchoCanceller(std::move(apm)));
  }

  Status process_render(std::span<const float> frame) override {
    if (frame.size() != kAecFrameSamples) return fail("render frame of {} samples", frame.size());
    const float* src[] = {frame.data()};
    // The module writes a processed copy of the far end, which nothing reads; scratch_ exists to
    // give it somewhere to write, since the caller's frame is const.
    float* dst[] = {scratch_.data()};
    if (int rc = apm_->ProcessReverseStream(src, config_, config_, dst); rc != 0)
      return fail(apm_error("render processing", rc));
    return {};
  }

  void set_stream_delay_ms(int delay_ms) override { delay_ms_ = std::max(delay_ms, 0); }

  // Returns true or an error, never false: the "no output" answer of the interface is for other
  // cancellers. The size check comes first because the module is handed bare pointers and takes
  // the length from config_.
  Result<bool> process_capture(std::span<const float> in, std::span<float> out) override {
    if (in.size() != kAecFrameSamples || out.size() != kAecFrameSamples)
      return fail("capture frame of {} samples", in.size());
    // Required before every capture frame; values out of range are clamped
    // by the module and reported as a warning code, which is not a failure.
    const int delay_rc = apm_->set_stream_delay_ms(delay_ms_);
    if (delay_rc != 0 && delay_rc != webrtc::AudioProcessing::kBadStreamParameterWarning)
      return fail(apm_error("setting the stream delay", delay_rc));
    const float* src[] = {in.data()};
    float* dst[] = {out.data()};
    if (int rc = apm_->ProcessStream(src, config_, config_, dst); rc != 0)
      return fail(apm_error("capture processing", rc));
    // A non-finite sample would poison every consumer downstream (encoder,
    // recogniser, level meter): it becomes silence.
    for (float& sample : out)
      if (!std::isfinite(sample)) sample = 0.0f;
    return true;
  }

  // The module updates its figures about once a second; reading them every
  // tenth frame keeps the median search of the delay histogram off most frames.
  std::optional<EchoMetrics> metrics() override {
    // The counter is tested before it is raised, so the first call queries the module, as do the
    // 11th and 21st. Calls between them return the stored figures, or nothing if there are none
    // yet.
    if (reads_++ % 10 != 0) return have_ ? std::optional(latest_) : std::nullopt;
    auto* aec = apm_->echo_cancellation();
    webrtc::EchoCancellation::Metrics m{};
    if (aec->GetMetrics(&m) == 0) {
      if (m.echo_return_loss.instant != kNoValue) latest_.erl = m.echo_return_loss.instant;
      if (m.echo_return_loss_enhancement.instant != kNoValue)
        latest_.erle = m.echo_return_loss_enhancement.instant;
      have_ = true;
    }
    int median = 0, deviation = 0;
    // A median of -1 is the module's mark for a delay it cannot give yet; the previous delay then
    // stays.
    if (aec->GetDelayMetrics(&median, &deviation) == 0 && median != -1) {
      latest_.delay_ms = median;
      have_ = true;
    }
    if (!have_) return std::nullopt;
    return latest_;
  }

private:
  static constexpr int kNoValue = -100;
  explicit WebRtcEchoCanceller(std::unique_ptr<webrtc::AudioProcessing> apm)
      : apm_(std::move(apm)), config_(kRate, 1) {}

  std::unique_ptr<webrtc::AudioProcessing> apm_;
  webrtc::StreamConfig config_;
  std::array<float, kAecFrameSamples> scratch_{};
  int delay_ms_ = 0;
  EchoMetrics latest_;
  bool have_ = false;
  std::uint64_t reads_ = 0;
};

} // namespace

Result<std::unique_ptr<EchoCanceller>> new_echo_canceller() {
  return WebRtcEchoCanceller::create();
}

// ---- the thread ----

namespace {

// Samples the device delivered since the previous pass, counting what the
// producer had to drop.
std::uint64_t delivered_since(std::size_t popped, std::size_t fill_now, std::size_t fill_before,
                              std::atomic<std::uint64_t>* overflow) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Exchanging the counter with 0 takes the drops once, so the next pass does not count them
  // again. The cap keeps the value within the signed range used below.
  const std::uint64_t dropped =
      std::min(overflow ? overflow->exchange(0, std::memory_order_relaxed) : 0, kMax);
  // Balance of the ring: what was taken out plus what is left, minus what was already there. With
  // 100 left before, 300 popped, 50 left now and 20 dropped, the device delivered 300 + 50 - 100 +
  // 20 = 270 samples.
  const auto base = static_cast<std::int64_t>(popped) + static_cast<std::int64_t>(fill_now) -
                    static_cast<std::int64_t>(fill_before);
  // A sum of zero or less ends here, because converting a negative total to unsigned would not
  // give a sample count. The addition below is done in floating point so that a huge drop count
  // cannot overflow an integer.
  if (base < 0 && static_cast<std::uint64_t>(-base) >= dropped) return 0;
  const auto total = static_cast<long double>(base) + static_cast<long double>(dropped);
  return total >= static_cast<long double>(kMax) ? kMax : static_cast<std::uint64_t>(total);
}

// Resampled samples waiting to be cut into frames; consumed from the front.
struct Accumulator {
  std::vector<float> samples;
  std::size_t head = 0;
  std::size_t available() const { return samples.size() - head; }
  void take_frame(std::span<float> frame) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(head), frame.size(), frame.begin());
    head += frame.size();
  }
  void compact() {
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
};

class AecRunner {
public:
  // Keeps a reference to the inputs, which must outlive the runner. The body asks the member
  // resamplers for their chunk size because the parameters have been moved from by then.
  AecRunner(AecPipelineInputs& in, StreamResampler system_resampler, StreamResampler mic_resampler,
            std::unique_ptr<EchoCanceller> canceller)
      : in_(in), sys_resampler_(std::move(system_resampler)),
        mic_resampler_(std::move(mic_resampler)), canceller_(std::move(canceller)),
        sys_drift_(new_drift_tracker(in.system_rate, /*stall_detection=*/true)),
        mic_drift_(new_drift_tracker(in.mic_rate, /*stall_detection=*/false)),
        diag_(DiagClock::now()) {
    sys_pop_.resize(kPopSamples);
    mic_pop_.resize(kPopSamples);
    sys_pending_.reserve(4 * sys_resampler_.chunk() + kPopSamples);
    mic_pending_.reserve(4 * mic_resampler_.chunk() + kPopSamples);
    sys_acc_.samples.reserve(kAccumulatorRoom);
    mic_acc_.samples.reserve(kAccumulatorRoom);
  }

  void run() {
    Sleeper& sleeper = in_.sleeper ? *in_.sleeper : real_sleeper();
    auto previous = std::chrono::steady_clock::now();
    // The flag is looked at between passes, so a pass under way still sends its frames. Without a
    // flag the loop has no end.
    while (!in_.stop || !in_.stop->load()) {
      const auto now = std::chrono::steady_clock::now();
      const double elapsed = std::chrono::duration<double>(now - previous).count();
      previous = now;
      // The exchange reads and clears the flag in one step, so a discontinuity raised meanwhile is
      // kept for the next pass. It is applied before this pass's system drift check.
      if (in_.cells.stream_discontinuity && in_.cells.stream_discontinuity->exchange(false))
        mark_window_stalled(sys_drift_);

      const std::size_t sys_n = in_.system_ring.pop(sys_pop_);
      const std::size_t mic_n = in_.mic_ring.pop(mic_pop_);
      // The fill is read after the pop: delivered_since() needs what is left over, and the same
      // value becomes the "before" of the next pass.
      const std::size_t sys_fill = in_.system_ring.size();
      const std::size_t mic_fill = in_.mic_ring.size();
      const auto sys_delivered =
          delivered_since(sys_n, sys_fill, sys_fill_before_, in_.system_ring.overflow().get());
      const auto mic_delivered =
          delivered_since(mic_n, mic_fill, mic_fill_before_, in_.mic_ring.overflow().get());

      // Runs in every pass, idle ones included, whereas the report in capture_frame() needs a
      // processed microphone frame.
      diag_.heartbeat_check(DiagClock::now());
      if (!in_.no_microphone)
        check_rate_drift(mic_drift_, mic_resampler_, mic_delivered, elapsed, "Mic");
      check_rate_drift(sys_drift_, sys_resampler_, sys_delivered, elapsed, "System");

      sys_pending_.insert(sys_pending_.end(), sys_pop_.begin(),
                          sys_pop_.begin() + static_cast<std::ptrdiff_t>(sys_n));
      mic_pending_.insert(mic_pending_.end(), mic_pop_.begin(),
                          mic_pop_.begin() + static_cast<std::ptrdiff_t>(mic_n));
      resample_into(sys_resampler_, sys_pending_, sys_acc_.samples);
      resample_into(mic_resampler_, mic_pending_, mic_acc_.samples);

      // The batches are sent after all frames of the pass are cut and processed, so a frame's time
      // stamps mark its sending, not its cutting.
      frame_loop();
      sys_acc_.compact();
      mic_acc_.compact();

      for (auto& frame : sys_batch_)
        send_aec_frame(in_.system_channel, *in_.metrics, Lane::System, std::move(frame));
      for (auto& frame : mic_batch_)
        send_aec_frame(in_.mic_channel, *in_.metrics, Lane::Mic, std::move(frame));
      sys_batch_.clear();
      mic_batch_.clear();

      // Sleeps when both rings came up empty; any data at all means going straight round again,
      // which is how a backlog is caught up.
      if (sys_n == 0 && mic_n == 0) sleeper.sleep_for(std::chrono::milliseconds(2));
      sys_fill_before_ = sys_fill;
      mic_fill_before_ = mic_fill;
    }
    log::info(kAecTarget, "AEC thread shutting down");
  }

private:
  void frame_loop() {
    // Alternates between the lanes while either has a full frame. With 480 system and 320
    // microphone samples the order is render, capture, render, capture, render. A lane that has
    // run short does not hold up the other.
    while (sys_acc_.available() >= kAecFrameSamples || mic_acc_.available() >= kAecFrameSamples) {
      if (sys_acc_.available() >= kAecFrameSamples) render_frame();
      if (mic_acc_.available() >= kAecFrameSamples) capture_frame();
    }
  }

  void render_frame() {
    sys_acc_.take_frame(render_);
    if (!in_.no_microphone) {
      // A refused render frame is noted and the system lane carries on with it, since that lane
      // needs nothing from the canceller.
      if (auto done = canceller_->process_render(render_); !done)
        diag_.note_render_error(done.error().message);
    }
    ++diag_.render_frames;
    diag_.last_render = DiagClock::now();
    update_signal_stats(diag_.render_stats, render_);

    // The gain works on a copy, so the pre-gain frame and its statistics stay apart from what is
    // sent and metered. Without a published target the gain heads for 0 dB.
    std::vector<float> lane(render_.begin(), render_.end());
    const float target = in_.cells.system_boost_db ? in_.cells.system_boost_db->load() : 0.0f;
    apply_gain_ramp(gain_, target, lane);
    update_signal_stats(diag_.system_stats, lane);
    if (in_.levels) in_.levels->set_system(level_of(push_level_window(sys_window_, lane)));
    sys_batch_.push_back(std::move(lane));
  }

  void capture_frame() {
    mic_acc_.take_frame(capture_);
    diag_.mic_pre = frame_rms(capture_);
    const int delay = in_.stream_delay_ms ? in_.stream_delay_ms->load() : 0;
    canceller_->set_stream_delay_ms(std::max(delay, 0));
    auto produced = canceller_->process_capture(capture_, output_);
    if (!produced) {
      diag_.note_capture_error(produced.error().message);
      // After an error nothing is queued for this frame, so the microphone lane comes out 10 ms
      // shorter and its level and frame count stay as they were.
      return;
    }
    if (!*produced) {
      // The canceller leaves the buffer untouched in this case, so it would still hold the
      // previous frame's audio. Silence goes out instead and the lane keeps its timing.
      std::fill(output_.begin(), output_.end(), 0.0f);
      diag_.note_no_output();
    }
    // The canceller is the last stage, so the tap before later stages is its output.
    diag_.agc_pre = *produced ? frame_rms(output_) : 0.0f;
    if (auto m = canceller_->metrics()) diag_.echo = *m;
    diag_.mic_post = frame_rms(output_);
    if (in_.levels) in_.levels->set_mic(level_of(push_level_window(mic_window_, output_)));

    ++diag_.capture_frames;
    const auto now = DiagClock::now();
    diag_.last_capture = now;
    for (const float s : output_)
      diag_.out_peak_max = std::max(diag_.out_peak_max, std::abs(s));
    // Dividing by 16 turns samples at 16 kHz into milliseconds.
    diag_.report_check(now, *in_.metrics, kDelayLineSamples / 16, gain_.current_db);
    mic_batch_.emplace_back(output_.begin(), output_.end());
  }

  AecPipelineInputs& in_;
  StreamResampler sys_resampler_;
  StreamResampler mic_resampler_;
  std::unique_ptr<EchoCanceller> canceller_;
  DriftTracker sys_drift_;
  DriftTracker mic_drift_;
  AecDiagnostics diag_;
  GainRamp gain_;
  LevelWindow sys_window_;
  LevelWindow mic_window_;
  std::vector<float> sys_pop_, mic_pop_;
  std::vector<float> sys_pending_, mic_pending_;
  Accumulator sys_acc_, mic_acc_;
  std::array<float, kAecFrameSamples> render_{}, capture_{}, output_{};
  std::vector<std::vector<float>> sys_batch_, mic_batch_;
  std::size_t sys_fill_before_ = 0, mic_fill_before_ = 0;
};

} // namespace

void run_aec_pipeline(AecPipelineInputs inputs) {
  // Everything the thread holds goes when `inputs` leaves this scope: both
  // senders disconnect their channels and both rings lose their consumer.
  std::shared_ptr<metrics::SessionMetrics> metrics = inputs.metrics;
  // The runner dereferences the metrics for each send and report without checking, so a missing
  // object has to end the set-up here.
  if (!metrics) {
    log::error(kAecTarget, "Failed to create AEC pipeline: {}", "no session metrics");
    return;
  }
  auto sys_resampler = new_stream_resampler(inputs.system_rate);
  if (!sys_resampler) {
    log::error(kAecTarget, "Failed to create system resampler: {}", sys_resampler.error().message);
    return;
  }
  auto mic_resampler = new_stream_resampler(inputs.mic_rate);
  if (!mic_resampler) {
    log::error(kAecTarget, "Failed to create mic resampler: {}", mic_resampler.error().message);
    return;
  }
  // An empty factory falls back to the built-in canceller.
  auto canceller = inputs.canceller ? inputs.canceller() : new_echo_canceller();
  if (!canceller) {
    log::error(kAecTarget, "Failed to create AEC pipeline: {}", canceller.error().message);
    return;
  }
  const int initial_delay =
      inputs.stream_delay_ms ? std::max(inputs.stream_delay_ms->load(), 0) : 0;
  log::info(kRunnerTarget,
            "AEC runner init: sys={}Hz (chunk={}, lanes={}), mic={}Hz (chunk={}), frame={}, "
            "initial_delay={}ms",
            inputs.system_rate, sys_resampler->chunk(), "One", inputs.mic_rate,
            mic_resampler->chunk(), kAecFrameSamples, initial_delay);
  // The runner refers to `inputs`, a parameter, and is destroyed before it.
  AecRunner runner(inputs, std::move(*sys_resampler), std::move(*mic_resampler),
                   std::move(*canceller));
  runner.run();
}

} // namespace vorma::app::audio_capture
