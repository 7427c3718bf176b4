#include "app/audio_capture/aec_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vorma-core/clock.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

using namespace std::chrono_literals;
using vorma::app::audio_capture::make_capture_cells;
using vorma::app::audio_capture::make_sample_ring;
using vorma::testing::LogCapture;

constexpr std::size_t kN = kAecFrameSamples;

// Summed in double, because adding thousands of small squares in float would lose the low digits.
double energy(std::span<const float> x) {
  double sum = 0;
  for (const float s : x)
    sum += static_cast<double>(s) * s;
  return sum;
}

// The arguments are energies, hence the factor 10 and not 20: ten times the energy is 10 dB, twice
// the amplitude about 6 dB.
double db_ratio(double num, double den) { return 10.0 * std::log10(num / den); }

// A fixed seed repeats the same samples on each run; different seeds give the two lanes unrelated
// signals.
std::vector<float> white_noise(std::size_t n, float amplitude, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> out(n);
  for (auto& s : out)
    s = dist(rng);
  return out;
}

// Voiced harmonics on a gliding pitch under a syllable envelope, with a little
// breath noise. `pauses` gates the envelope into talk spurts and silences, as
// a far side talks: the canceller measures its figures on active far-end only.
std::vector<float> speech_like(std::size_t n, float amplitude, bool pauses = false) {
  std::vector<float> out(n);
  // The noise is added outside the envelope, so the silences of `pauses` still carry a tenth of
  // the amplitude instead of digital zero.
  const auto breath = white_noise(n, amplitude * 0.1f, 99);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    // The pitch glides between 100 and 180 Hz, so the eight harmonics reach up to 1440 Hz.
    const double f0 = 140.0 + 40.0 * std::sin(2 * M_PI * 0.7 * t);
    // The phase is accumulated sample by sample. Computing it as pitch times time would make it
    // jump about as the pitch glides.
    phase += 2 * M_PI * f0 / 16000.0;
    double v = 0;
    for (int h = 1; h <= 8; ++h)
      v += std::sin(h * phase) / h;
    // With pauses, a 1.5 Hz sine cut off at zero gives a third of a second of talk and a third of
    // silence in turn. Otherwise the envelope swings between 0.1 and 1.0 four times a second and
    // never reaches silence.
    const double envelope = pauses ? std::max(0.0, std::sin(2 * M_PI * 1.5 * t))
                                   : 0.55 + 0.45 * std::sin(2 * M_PI * 4.0 * t);
    out[i] = static_cast<float>(amplitude * 0.5 * envelope * v) + breath[i];
  }
  return out;
}

// ---------------------------------------------------------------- gain ramp

TEST(GainRamp, ZeroDecibelsLeavesSamplesBitForBit) {
  // A fresh ramp stands at 0 dB, so start and end gain are both exactly 0 and the function returns
  // before it touches a sample; that allows an exact comparison.
  GainRamp ramp;
  std::vector<float> frame = white_noise(kN, 0.9f, 1);
  const auto before = frame;
  apply_gain_ramp(ramp, 0.0f, frame);
  EXPECT_EQ(frame, before);
}

TEST(GainRamp, TargetChangeTakesFiveFramesAndInterpolatesWithinAFrame) {
  GainRamp ramp;
  // Going from 0 to 10 dB makes the step 10 / 5 = 2 dB per frame. The sixth entry checks that the
  // ramp stays put once it has arrived.
  const std::vector<float> expected_db = {2, 4, 6, 8, 10, 10};
  for (std::size_t f = 0; f < expected_db.size(); ++f) {
    // At 0.01 even the full 10 dB, a factor of about 3.16, stays far below 1.0, so the peak
    // scaling cannot blur the gains measured here.
    std::vector<float> frame(kN, 0.01f);
    const float old_db = ramp.current_db;
    apply_gain_ramp(ramp, 10.0f, frame);
    EXPECT_NEAR(ramp.current_db, expected_db[f], 1e-5) << "frame " << f;
    // The first sample still has the gain the last frame ended on, and the last sample already has
    // the new one.
    EXPECT_NEAR(frame.front(), 0.01f * std::pow(10.0f, old_db / 20.0f), 1e-6);
    EXPECT_NEAR(frame.back(), 0.01f * std::pow(10.0f, expected_db[f] / 20.0f), 1e-6);
  }
  // And back down to 0 dB in five frames, after which frames pass unchanged.
  for (int f = 0; f < 5; ++f) {
    std::vector<float> frame(kN, 0.01f);
    apply_gain_ramp(ramp, 0.0f, frame);
  }
  // Exact equality is intended: the fifth step (8, 6, 4, 2, 0) assigns the target itself, and the
  // unchanged pass-through that follows depends on a true zero.
  EXPECT_EQ(ramp.current_db, 0.0f);
  std::vector<float> frame(kN, 0.01f);
  apply_gain_ramp(ramp, 0.0f, frame);
  EXPECT_EQ(frame, std::vector<float>(kN, 0.01f));
}

TEST(GainRamp, FrameOverFullScaleIsScaledToPeakOne) {
  // Current, start and target are all 12 dB, so the gain is a flat factor of about 3.98. The
  // sample of -0.5 becomes about -1.99 and sets the peak; 0.2 becomes about 0.8, and dividing by
  // 1.99 gives 0.4.
  GainRamp ramp{12.0f, 12.0f, 12.0f};
  std::vector<float> frame(kN, 0.2f);
  frame[10] = -0.5f;
  apply_gain_ramp(ramp, 12.0f, frame);
  float peak = 0;
  for (const float s : frame)
    peak = std::max(peak, std::abs(s));
  EXPECT_FLOAT_EQ(peak, 1.0f);
  EXPECT_FLOAT_EQ(frame[10], -1.0f);
  EXPECT_NEAR(frame[0], 0.4f, 1e-6); // proportions kept
}

// ---------------------------------------------------------------- channel

TEST(AecChannel, FullAndDisconnectedOutcomes) {
  auto [tx, rx] = make_aec_channel(2);
  EXPECT_EQ(tx.offer(AecFrame{}), SendOutcome::Accepted);
  EXPECT_EQ(tx.offer(AecFrame{}), SendOutcome::Accepted);
  EXPECT_EQ(tx.offer(AecFrame{}), SendOutcome::Full);
  EXPECT_EQ(tx.len(), 2u);
  // Taking one frame out frees one place, which the next offer fills.
  EXPECT_TRUE(rx.recv_for(0ms).has_value());
  EXPECT_EQ(tx.offer(AecFrame{}), SendOutcome::Accepted);
  { AecFrameReceiver gone = std::move(rx); }
  EXPECT_EQ(tx.offer(AecFrame{}), SendOutcome::Disconnected);
}

TEST(AecChannel, ReceiverDrainsWhatIsLeftAfterTheSenderEnds) {
  auto pair = make_aec_channel(4);
  pair.sender.offer(AecFrame{{1.0f}, {}, 7});
  { AecFrameSender gone = std::move(pair.sender); }
  // The sender is gone but a frame is still queued, so the receiver does not count as disconnected
  // until that frame has been taken.
  EXPECT_FALSE(pair.receiver.disconnected());
  auto frame = pair.receiver.recv_for(0ms);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->frame_time, 7u);
  EXPECT_FALSE(pair.receiver.recv_for(1000ms).has_value()); // returns at once
  EXPECT_TRUE(pair.receiver.disconnected());
}

TEST(SendAecFrame, StampsCountsAndThrottlesFullChannelWarnings) {
  LogCapture logs;
  metrics::SessionMetrics metrics;
  // With room for one frame, the first send fills the channel and, as nothing is received, the 250
  // sends after it are all drops. That passes the totals 1, 101 and 201, hence three warnings.
  auto [tx, rx] = make_aec_channel(1);
  const auto before = unbiased_interrupt_time();
  EXPECT_EQ(send_aec_frame(tx, metrics, Lane::System, std::vector<float>(kN, 0.1f)),
            SendOutcome::Accepted);
  EXPECT_EQ(metrics.queue(metrics::Stage::SysAecPcm).depth.load(), 1u);
  for (int i = 0; i < 250; ++i)
    send_aec_frame(tx, metrics, Lane::System, std::vector<float>(kN));
  EXPECT_EQ(metrics.stage_drops(metrics::Stage::SysAecPcm), 250u);
  EXPECT_EQ(metrics.stage_drops(metrics::Stage::MicAecPcm), 0u);

  std::vector<std::string> warnings;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Warn) warnings.push_back(line.message);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"System audio channel full — dropped 1 frames total",
                                      "System audio channel full — dropped 101 frames total",
                                      "System audio channel full — dropped 201 frames total"}));

  auto frame = rx.recv_for(0ms);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->samples.size(), kN);
  // The clock readings before and after the sends bracket the stamp, which avoids assuming any
  // particular time.
  EXPECT_GE(frame->frame_time, before);
  EXPECT_LE(frame->frame_time, unbiased_interrupt_time());

  { AecFrameReceiver gone = std::move(rx); }
  // Drops the earlier warnings, so the empty log below speaks for the disconnected send alone.
  logs.clear();
  EXPECT_EQ(send_aec_frame(tx, metrics, Lane::Mic, std::vector<float>(kN)),
            SendOutcome::Disconnected);
  EXPECT_TRUE(logs.lines().empty()); // dropped silently
}

// ---------------------------------------------------------------- the canceller

// Plays a far-end signal through a known delay and gain into the near end,
// optionally with near-end speech on top, and returns the canceller's output.
struct EchoRoom {
  // 640 samples at 16 samples per millisecond are the 40 ms that the tests also report as the
  // stream delay.
  std::size_t delay_samples = 640; // 40 ms
  float echo_gain = 0.5f;

  std::vector<float> near_end(const std::vector<float>& far, const std::vector<float>& local) {
    // Faint noise, independent of the far end, keeps the microphone from being a pure scaled copy
    // or exactly zero.
    const auto room_noise = white_noise(far.size(), 0.001f, 42);
    std::vector<float> near(far.size(), 0.0f);
    for (std::size_t i = 0; i < far.size(); ++i) {
      near[i] = room_noise[i];
      // Nothing has crossed the room yet during the first 640 samples, so they hold no echo.
      if (i >= delay_samples) near[i] += echo_gain * far[i - delay_samples];
      // `local` may be empty or shorter than the far end; the rest then has no near-end speech.
      if (i < local.size()) near[i] += local[i];
    }
    return near;
  }
};

// Feeds the canceller in the pipeline's order: far-end frame, delay, then the microphone frame.
// `far` must be at least as long as `near`. Samples at the end that do not fill a frame stay zero
// in the output.
std::vector<float> cancel(EchoCanceller& aec, const std::vector<float>& far,
                          const std::vector<float>& near, int stream_delay_ms) {
  std::vector<float> out(near.size(), 0.0f);
  for (std::size_t i = 0; i + kN <= near.size(); i += kN) {
    EXPECT_TRUE(aec.process_render(std::span(far).subspan(i, kN)).has_value());
    aec.set_stream_delay_ms(stream_delay_ms);
    auto produced =
        aec.process_capture(std::span(near).subspan(i, kN), std::span(out).subspan(i, kN));
    EXPECT_TRUE(produced.has_value() && *produced);
  }
  return out;
}

TEST(WebRtcEchoCanceller, RemovesADelayedAttenuatedFarEndAfterConvergence) {
  auto aec = new_echo_canceller();
  ASSERT_TRUE(aec.has_value()) << aec.error().message;
  const std::size_t total = 16000 * 10;
  const auto far = speech_like(total, 0.4f, /*pauses=*/true);
  const auto near = EchoRoom{}.near_end(far, {});
  const auto out = cancel(**aec, far, near, 40);

  // Nine seconds go by for the filter to adapt; the last one is measured. More than 10 dB means
  // that less than a tenth of the echo's energy is left.
  const auto last_in = std::span(near).last(16000);
  const auto last_out = std::span(out).last(16000);
  const double erle = db_ratio(energy(last_in), energy(last_out));
  EXPECT_GT(erle, 10.0) << "ERLE over the last second";
  // The canceller's own figures: the room's gain of 0.5 is an ERL of about 6 dB.
  auto m = (*aec)->metrics();
  // cancel() never asks for metrics, so this is the first call on this canceller and it queries
  // the module instead of returning a stored figure.
  ASSERT_TRUE(m.has_value());
  EXPECT_NEAR(m->erl, 6.0, 3.0);
  EXPECT_GT(m->erle, 10.0);
  EXPECT_GE(m->delay_ms, 0);
}

TEST(WebRtcEchoCanceller, NearEndSpeechWithoutFarEndPassesThrough) {
  auto aec = new_echo_canceller();
  ASSERT_TRUE(aec.has_value()) << aec.error().message;
  const std::size_t total = 16000 * 4;
  // A silent far end leaves no echo to remove, so what the canceller takes away here is the
  // speaker's own voice. The bound of -3 dB asks that about half of the energy survives.
  const std::vector<float> far(total, 0.0f);
  const auto speech = speech_like(total, 0.3f);
  const auto out = cancel(**aec, far, speech, 40);
  const double kept =
      db_ratio(energy(std::span(out).last(16000)), energy(std::span(speech).last(16000)));
  EXPECT_GT(kept, -3.0) << "near-end speech level after the canceller";
}

TEST(WebRtcEchoCanceller, RefusesFramesOtherThanTenMilliseconds) {
  auto aec = new_echo_canceller();
  ASSERT_TRUE(aec.has_value());
  // 320 samples are 20 ms at 16 kHz; both calls refuse them by size, before the audio module sees
  // them.
  std::vector<float> in(320), out(320);
  EXPECT_FALSE((*aec)->process_render(in).has_value());
  EXPECT_FALSE((*aec)->process_capture(in, out).has_value());
}

// ---------------------------------------------------------------- the thread

struct Probe {
  double render_energy = 0;
  int render_calls = 0;
  int capture_calls = 0;
  int last_delay = -1;
  bool fail_render = false;
  bool fail_capture = false;
  bool produce = true;
};

class FakeCanceller final : public EchoCanceller {
public:
  explicit FakeCanceller(Probe& probe) : probe_(probe) {}
  Status process_render(std::span<const float> frame) override {
    // Counted before the failure switch is looked at, so refused frames show up in the call counts
    // too.
    ++probe_.render_calls;
    probe_.render_energy += energy(frame);
    if (probe_.fail_render) return fail("render refused");
    return {};
  }
  void set_stream_delay_ms(int delay_ms) override { probe_.last_delay = delay_ms; }
  Result<bool> process_capture(std::span<const float>, std::span<float> out) override {
    ++probe_.capture_calls;
    if (probe_.fail_capture) return fail("capture refused");
    // Returns before writing, as the interface asks of a canceller without output; the zeros the
    // tests expect must therefore come from the pipeline.
    if (!probe_.produce) return false;
    // A constant frame has an RMS equal to its value, which gives the level check a known 0.25.
    std::fill(out.begin(), out.end(), 0.25f);
    return true;
  }
  std::optional<EchoMetrics> metrics() override { return EchoMetrics{1, 2, 3}; }

private:
  Probe& probe_;
};

// Ends the pipeline the first time it goes idle, i.e. once both rings are drained.
class StopWhenIdle final : public Sleeper {
public:
  explicit StopWhenIdle(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
  // Does not wait at all. The pipeline sleeps when both pops came back empty, and reads the flag
  // at the top of the next pass.
  void sleep_for(std::chrono::milliseconds) override { stop_->store(true); }

private:
  std::shared_ptr<std::atomic<bool>> stop_;
};

class AecPipelineRun : public ::testing::Test {
protected:
  // Fills both rings with `system` and `mic` (16 kHz devices), runs the pipeline
  // until it has drained them and collects what reached both channels.
  void run(const std::vector<float>& system, const std::vector<float>& mic,
           bool no_microphone = false, EchoCancellerFactory factory = {}) {
    // Each ring is as large as its input, so filling it up front loses nothing; the minimum of 1
    // covers a lane without samples.
    auto sys_ring = make_sample_ring(std::max<std::size_t>(system.size(), 1));
    auto mic_ring = make_sample_ring(std::max<std::size_t>(mic.size(), 1));
    sys_ring.producer.push_or_count(system);
    mic_ring.producer.push_or_count(mic);
    // The receivers are read after the run, so a channel must hold all of its output. The longest
    // run is 10 s, or 1000 frames per lane.
    auto sys = make_aec_channel(100000);
    auto micc = make_aec_channel(100000);
    AecPipelineInputs in;
    in.system_ring = std::move(sys_ring.consumer);
    in.mic_ring = std::move(mic_ring.consumer);
    in.system_rate = 16000;
    in.mic_rate = 16000;
    in.no_microphone = no_microphone;
    in.system_channel = std::move(sys.sender);
    in.mic_channel = std::move(micc.sender);
    in.stop = std::make_shared<std::atomic<bool>>(false);
    in.levels = levels;
    in.metrics = metrics;
    in.cells = make_capture_cells();
    in.cells.system_boost_db->store(boost_db);
    in.cells.stream_discontinuity->store(true);
    // This copy lets a test read the flag after the pipeline has consumed its inputs.
    cells = in.cells;
    in.stream_delay_ms = std::make_shared<std::atomic<int>>(40);
    in.canceller = factory ? factory : [this]() -> Result<std::unique_ptr<EchoCanceller>> {
      return std::make_unique<FakeCanceller>(probe);
    };
    // A local sleeper is enough, since the pipeline runs to its end inside this function and does
    // not keep the pointer.
    StopWhenIdle sleeper(in.stop);
    in.sleeper = &sleeper;
    run_aec_pipeline(std::move(in));

    // Frames are appended to the fixture's vectors, so a test that runs the pipeline more than
    // once has to clear them in between.
    while (auto f = sys.receiver.recv_for(0ms))
      sys_frames.push_back(std::move(*f));
    while (auto f = micc.receiver.recv_for(0ms))
      mic_frames.push_back(std::move(*f));
    // Checked after draining, because a channel that still holds frames does not report itself
    // disconnected.
    channels_closed = sys.receiver.disconnected() && micc.receiver.disconnected();
  }

  static std::vector<float> joined(const std::vector<AecFrame>& frames) {
    std::vector<float> out;
    for (const auto& f : frames)
      out.insert(out.end(), f.samples.begin(), f.samples.end());
    return out;
  }

  float boost_db = 0;
  vorma::app::audio_capture::CaptureCells cells;
  LogCapture logs;
  Probe probe;
  std::shared_ptr<AudioLevels> levels = std::make_shared<AudioLevels>();
  std::shared_ptr<metrics::SessionMetrics> metrics = std::make_shared<metrics::SessionMetrics>();
  std::vector<AecFrame> sys_frames, mic_frames;
  bool channels_closed = false;
};

// The resampler holds back its filter delay: at most a few frames stay inside it.
constexpr std::size_t kResamplerHoldFrames = 4;

TEST_F(AecPipelineRun, EveryFrameIsTenMillisecondsAndNoneIsLost) {
  // 300 frames are 48000 samples, which takes a dozen pops of up to 4096. A pop is no multiple of
  // 160, so the test also covers remainders carried from one pass to the next.
  const std::size_t frames = 300;
  run(white_noise(frames * kN, 0.2f, 3), white_noise(frames * kN, 0.2f, 4));
  ASSERT_GE(sys_frames.size(), frames - kResamplerHoldFrames);
  ASSERT_GE(mic_frames.size(), frames - kResamplerHoldFrames);
  EXPECT_LE(sys_frames.size(), frames);
  EXPECT_LE(mic_frames.size(), frames);
  for (const auto& f : sys_frames)
    EXPECT_EQ(f.samples.size(), kN);
  for (const auto& f : mic_frames)
    EXPECT_EQ(f.samples, std::vector<float>(kN, 0.25f));
  // Every cut frame went through the canceller and reached its channel.
  EXPECT_EQ(static_cast<std::size_t>(probe.render_calls), sys_frames.size());
  EXPECT_EQ(static_cast<std::size_t>(probe.capture_calls), mic_frames.size());
  EXPECT_EQ(probe.last_delay, 40);
  // The index is the lane's number: 0 for the microphone, 1 for the system.
  EXPECT_EQ(metrics->delivered(0), mic_frames.size());
  EXPECT_EQ(metrics->delivered(1), sys_frames.size());
  for (std::size_t i = 1; i < mic_frames.size(); ++i)
    EXPECT_GE(mic_frames[i].frame_time, mic_frames[i - 1].frame_time);
  EXPECT_FLOAT_EQ(levels->mic(), 0.25f);
  EXPECT_GT(levels->system(), 0.0f);
  EXPECT_TRUE(channels_closed);
  EXPECT_TRUE(logs.contains("AEC runner init: sys=16000Hz (chunk=320, lanes=One), mic=16000Hz "
                            "(chunk=320), frame=160, initial_delay=40ms"));
  EXPECT_TRUE(logs.contains("AEC thread shutting down"));
}

TEST_F(AecPipelineRun, CancellerHearsTheFarEndBeforeTheSystemLaneGain) {
  // The ramp climbs 1.2 dB per frame to 6 dB. Noise of 0.1 then peaks near 0.2, so no frame is
  // scaled down and the energy ratio shows the gain alone.
  boost_db = 6.0f;
  run(white_noise(200 * kN, 0.1f, 12), white_noise(200 * kN, 0.1f, 13));
  ASSERT_GT(sys_frames.size(), 100u);
  double lane_energy = 0;
  for (const auto& f : sys_frames)
    lane_energy += energy(f.samples);
  // Five frames of ramp aside, the lane is 6 dB above what the canceller got.
  EXPECT_NEAR(db_ratio(lane_energy, probe.render_energy), 6.0, 0.3);
  EXPECT_FALSE(cells.stream_discontinuity->load()); // taken by the pipeline
}

TEST_F(AecPipelineRun, WithoutMicrophoneOnlyTheSystemLaneFlows) {
  run(white_noise(100 * kN, 0.2f, 5), {}, /*no_microphone=*/true);
  EXPECT_GE(sys_frames.size(), 100 - kResamplerHoldFrames);
  EXPECT_TRUE(mic_frames.empty());
  // Render frames are cut and sent here, but with no microphone to clean they bypass the
  // canceller.
  EXPECT_EQ(probe.render_calls, 0);
  EXPECT_EQ(probe.capture_calls, 0);
  EXPECT_EQ(levels->mic(), 0.0f);
}

TEST_F(AecPipelineRun, EmptySystemRingStillCancelsMicrophoneFrames) {
  // The microphone lane does not wait for far-end frames: frame_loop() goes on while either lane
  // has one ready.
  run({}, white_noise(50 * kN, 0.2f, 6));
  EXPECT_TRUE(sys_frames.empty());
  EXPECT_GE(mic_frames.size(), 50 - kResamplerHoldFrames);
  EXPECT_EQ(probe.render_calls, 0);
}

// `arm` sets the probe's failure switch and `line` is the log text expected for the first failure.
// `mic_frames` says whether the microphone lane still delivers, `zero_frames` whether what it
// delivers is silence.
struct FailureCase {
  const char* name;
  void (*arm)(Probe&);
  const char* line;
  bool mic_frames;
  bool zero_frames;
};

TEST_F(AecPipelineRun, CancellerFailuresAreCountedAndTheLanesKeepGoing) {
  // A refused render costs neither lane a frame. A refused capture frame is not sent at all, while
  // a frame without output goes out as silence.
  const std::vector<FailureCase> cases = {
      {"render", [](Probe& p) { p.fail_render = true; },
       "AEC render error (1 total): render refused", true, false},
      {"capture", [](Probe& p) { p.fail_capture = true; },
       "AEC capture error (1 total): capture refused", false, false},
      {"no output", [](Probe& p) { p.produce = false; },
       "AEC pipeline produced no output — 1 zero-filled frames total", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the probe, the collected frames and the log are reset before
    // each run.
    probe = Probe{};
    c.arm(probe);
    sys_frames.clear();
    mic_frames.clear();
    logs.clear();
    run(white_noise(20 * kN, 0.2f, 8), white_noise(20 * kN, 0.2f, 9));
    EXPECT_TRUE(logs.contains(c.line));
    EXPECT_FALSE(sys_frames.empty()); // the system lane never depends on the canceller
    EXPECT_EQ(!mic_frames.empty(), c.mic_frames);
    if (c.zero_frames) {
      for (const auto& f : mic_frames)
        EXPECT_EQ(f.samples, std::vector<float>(kN, 0.0f));
    }
  }
}

TEST_F(AecPipelineRun, SetUpFailureLogsAndReleasesTheChannels) {
  // The factory fails before a runner exists, so the filled rings are never read and both channels
  // close empty.
  run(white_noise(10 * kN, 0.2f, 1), white_noise(10 * kN, 0.2f, 2), false,
      []() -> Result<std::unique_ptr<EchoCanceller>> { return fail("no canceller"); });
  EXPECT_TRUE(sys_frames.empty());
  EXPECT_TRUE(mic_frames.empty());
  EXPECT_TRUE(channels_closed);
  bool logged = false;
  for (const auto& line : logs.lines())
    logged |= line.level == log::Level::Error &&
              line.message == "Failed to create AEC pipeline: no canceller";
  EXPECT_TRUE(logged);
}

TEST_F(AecPipelineRun, RealCancellerRemovesTheSystemEchoFromTheMicrophoneLane) {
  const std::size_t total = 16000 * 10;
  const auto far = speech_like(total, 0.4f, /*pauses=*/true);
  const auto near = EchoRoom{}.near_end(far, {});
  run(far, near, false, new_echo_canceller);
  const auto out = joined(mic_frames);
  // Guards the last() call below, which needs at least 16000 samples, and shows that no more than
  // the resampler's hold is missing.
  ASSERT_GE(out.size(), total - kResamplerHoldFrames * kN);
  // The last second of the lane against the last second of the microphone.
  const double erle =
      db_ratio(energy(std::span(near).last(16000)), energy(std::span(out).last(16000)));
  EXPECT_GT(erle, 10.0);
  // Both lanes got inputs of equal length and rate, so they must give the same number of frames; a
  // lost microphone frame would show up here.
  EXPECT_EQ(joined(sys_frames).size(), out.size());
}

} // namespace
} // namespace vorma::app::audio_capture
