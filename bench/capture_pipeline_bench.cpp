// The live capture pipeline: CPU time per 10 ms frame of both sources through
// resampling, echo cancellation, levels and the PCM senders; and the echo
// return loss enhancement of the canceller on far-side speech that reaches the
// microphone with a delay.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/audio_capture/aec_pipeline.h"
#include "app/audio_capture/capture_engine.h"
#include "app/audio_capture/pcm_senders.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/thread.h"

namespace {

using namespace vorma::app::audio_capture;

// Covers all threads of the process: the pipeline, the senders and the feeding loop. Time spent
// sleeping adds nothing.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A speech-like far side: voiced syllables (a glottal pulse train with a
// gliding pitch through two formant resonators) about four a second, with
// pauses between phrases. Deterministic.
std::vector<float> far_side_speech(double rate, double seconds) {
  const auto n = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(n);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0);
  // The phase counts pitch periods from 0 to 1; the other four hold the last two outputs of each
  // resonator.
  double phase = 0, y1a = 0, y2a = 0, y1b = 0, y2b = 0;
  // Gives the feedback coefficients of a two-pole filter, y = x + a1*y1 + a2*y2. The pole radius r
  // stays below 1 for a positive bandwidth, so the ringing dies away: 90 Hz at a rate of 48000
  // gives about 0.994.
  auto resonator = [rate](double f, double bw) {
    const double r = std::exp(-std::numbers::pi * bw / rate);
    return std::pair{2 * r * std::cos(2 * std::numbers::pi * f / rate), -r * r};
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phrase = std::fmod(t, 3.0);
    const double syllable = std::fmod(t, 0.25) / 0.25;
    // Each three-second phrase sounds for 2.4 s and is silent for 0.6 s. Within it, every quarter
    // second is one half-sine swell that peaks in its middle.
    const double envelope = phrase < 2.4 ? std::sin(std::numbers::pi * syllable) : 0.0;
    const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
    phase += pitch / rate;
    double excitation = 0;
    if (phase >= 1.0) {
      // Subtracting 1 instead of resetting keeps the fraction, so rounding to whole samples does
      // not shift the average pitch. At 140 Hz and 48 kHz a pulse comes about every 343 samples.
      phase -= 1.0;
      excitation = 1.0;
    }
    excitation += 0.02 * jitter(rng);
    const double f1 = 500 + 300 * std::sin(2 * std::numbers::pi * 2.1 * t);
    const double f2 = 1500 + 600 * std::sin(2 * std::numbers::pi * 1.3 * t);
    auto [a1, a2] = resonator(f1, 90);
    auto [b1, b2] = resonator(f2, 120);
    // The resonators run in series, the second on the output of the first. In each, the older
    // value must be shifted before the newer one is overwritten.
    const double ya = excitation + a1 * y1a + a2 * y2a;
    y2a = y1a;
    y1a = ya;
    const double yb = ya + b1 * y1b + b2 * y2b;
    y2b = y1b;
    y1b = yb;
    // The envelope scales the output and not the excitation, so pauses are exactly zero while the
    // filters keep their state.
    out[i] = static_cast<float>(0.02 * envelope * yb);
  }
  return out;
}

// The far side as the microphone hears it: delayed, attenuated and smeared by
// a short room response, over a faint noise floor (about -70 dBFS).
std::vector<float> echo_of(const std::vector<float>& far, std::size_t delay_samples) {
  // The taps lie 8 samples apart, so the last one comes 48 samples after the first: 1 ms at 48
  // kHz, 3 ms at 16 kHz.
  const float taps[] = {0.5f, 0.0f, 0.15f, 0.0f, 0.0f, 0.07f, 0.03f};
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 3e-4f);
  std::vector<float> mic(far.size());
  for (float& v : mic)
    v = noise(rng);
  // Samples before the delay keep only the noise. The bound on k stops the unsigned index from
  // going below zero: 20 samples past the delay, only taps 0 to 2 have a source.
  for (std::size_t i = delay_samples; i < far.size(); ++i)
    for (std::size_t k = 0; k < std::size(taps) && k * 8 <= i - delay_samples; ++k)
      mic[i] += taps[k] * far[i - delay_samples - k * 8];
  return mic;
}

// Counts what reaches the lanes.
class CountingSink final : public LaneSink {
public:
  // Counts calls, not samples. The counters are atomic because the benchmark polls them while the
  // pipeline is running.
  vorma::Status push_lane_audio(Lane lane, std::span<const float>, std::uint64_t) override {
    (lane == Lane::Mic ? mic : system).fetch_add(1);
    return {};
  }
  std::atomic<std::uint64_t> mic{0};
  std::atomic<std::uint64_t> system{0};
};

void BM_CapturePipelinePerFrame(benchmark::State& state) {
  constexpr double kRate = 48000;
  constexpr double kSeconds = 10;
  const std::vector<float> far = far_side_speech(kRate, kSeconds);
  const std::vector<float> mic = echo_of(far, static_cast<std::size_t>(0.06 * kRate));
  // A second holds 100 frames of 10 ms, so the ten seconds make 1000 frames.
  const std::uint64_t frames = static_cast<std::uint64_t>(kSeconds * 100);
  double cpu_total = 0;
  std::uint64_t frames_total = 0;

  for (auto _ : state) {
    state.PauseTiming();
    auto metrics = std::make_shared<vorma::metrics::SessionMetrics>();
    // Rings, channels and sink are new in each iteration, so the counts start at zero and no audio
    // is left from the previous run.
    auto [sys_producer, sys_consumer] = make_sample_ring();
    auto [mic_producer, mic_consumer] = make_sample_ring();
    auto [mic_tx, mic_rx] = make_aec_channel();
    auto [sys_tx, sys_rx] = make_aec_channel();
    auto sink = std::make_shared<CountingSink>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    AecPipelineInputs inputs;
    inputs.system_ring = std::move(sys_consumer);
    inputs.mic_ring = std::move(mic_consumer);
    inputs.system_rate = kRate;
    inputs.mic_rate = kRate;
    inputs.system_channel = std::move(sys_tx);
    inputs.mic_channel = std::move(mic_tx);
    inputs.stop = stop;
    inputs.levels = std::make_shared<AudioLevels>();
    inputs.metrics = metrics;
    inputs.cells = make_capture_cells();
    state.ResumeTiming();

    const double cpu_start = process_cpu_seconds();
    // The shared pointer keeps the thread's lambda copyable while the inputs themselves are moved
    // into the pipeline.
    auto body = std::make_shared<AecPipelineInputs>(std::move(inputs));
    auto aec = vorma::NamedThread::spawn("aec", [body] { run_aec_pipeline(std::move(*body)); });
    auto senders = spawn_pcm_senders({std::move(mic_rx),
                                      std::move(sys_rx),
                                      {sink, {}, {}},
                                      nullptr,
                                      std::make_shared<std::atomic<std::uint64_t>>(0),
                                      std::make_shared<std::atomic<std::uint64_t>>(0),
                                      metrics},
                                     [] {});
    // Feed in half-second steps, as fast as the pipeline takes them.
    const std::size_t step = static_cast<std::size_t>(kRate / 2);
    for (std::size_t at = 0; at < far.size(); at += step) {
      const std::size_t n = std::min(step, far.size() - at);
      sys_producer.push_or_count({far.data() + at, n});
      mic_producer.push_or_count({mic.data() + at, n});
      // Until both lanes have what was fed, less what the resamplers hold back:
      // the counts stop growing.
      const std::uint64_t want = (at + n) * 100 / static_cast<std::size_t>(kRate);
      std::uint64_t seen = 0;
      for (int quiet = 0; quiet < 50 && (sink->mic.load() < want || sink->system.load() < want);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::uint64_t now = sink->mic.load() + sink->system.load();
        // Growth in either lane resets the count; only 50 polls in a row without any, about 50 ms,
        // end the wait early.
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
      }
    }
    // The pipeline is stopped and joined before the senders that take its output.
    stop->store(true);
    (void)aec->join();
    join_pcm_senders(*senders);
    cpu_total += process_cpu_seconds() - cpu_start;
    // Capped at the frames of audio fed, so surplus pushes cannot make a frame look cheaper. Only
    // the microphone lane is counted, because one frame stands for both sources.
    frames_total += std::min<std::uint64_t>(frames, sink->mic.load());
  }
  state.counters["cpu_us_per_frame"] =
      benchmark::Counter(frames_total ? cpu_total * 1e6 / static_cast<double>(frames_total) : 0);
}
// Wall time is reported because the work happens on other threads than the one running the loop.
BENCHMARK(BM_CapturePipelinePerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EchoReturnLossEnhancement(benchmark::State& state) {
  constexpr double kRate = 16000;
  const std::vector<float> far = far_side_speech(kRate, 12);
  // The argument is the echo delay in milliseconds, at 16 samples each: 60 gives 960 samples. The
  // canceller is told the same delay.
  const std::vector<float> mic = echo_of(far, static_cast<std::size_t>(state.range(0) * 16));
  double erle_db = 0, reported_erle = 0;
  for (auto _ : state) {
    // A new canceller each time, so every iteration converges from the start.
    auto canceller = new_echo_canceller();
    if (!canceller) {
      state.SkipWithError(canceller.error().message.c_str());
      return;
    }
    std::vector<float> out(kAecFrameSamples);
    double in_energy = 0, out_energy = 0;
    for (std::size_t at = 0; at + kAecFrameSamples <= far.size(); at += kAecFrameSamples) {
      (void)(*canceller)->process_render({far.data() + at, kAecFrameSamples});
      (*canceller)->set_stream_delay_ms(static_cast<int>(state.range(0)));
      auto produced = (*canceller)->process_capture({mic.data() + at, kAecFrameSamples}, out);
      // Without output the microphone frame is scored unchanged, as no cancellation at all,
      // instead of the previous frame's leftovers.
      if (!produced || !*produced) std::copy_n(mic.data() + at, kAecFrameSamples, out.begin());
      // The first six seconds are processed but not scored.
      if (at < far.size() / 2) continue; // converging
      for (std::size_t i = 0; i < kAecFrameSamples; ++i) {
        in_energy += double(mic[at + i]) * mic[at + i];
        out_energy += double(out[i]) * out[i];
      }
    }
    // 20 dB means that a hundredth of the energy is left. The floor avoids a division by zero on
    // silent output.
    erle_db = 10 * std::log10(in_energy / std::max(out_energy, 1e-12));
    if (auto m = (*canceller)->metrics()) reported_erle = m->erle;
  }
  state.counters["erle_db"] = erle_db;
  state.counters["canceller_erle_db"] = reported_erle;
}
BENCHMARK(BM_EchoReturnLossEnhancement)->Arg(60)->Arg(150)->Unit(benchmark::kMillisecond);

} // namespace
