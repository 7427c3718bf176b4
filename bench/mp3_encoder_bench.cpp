// The session MP3 encoder: CPU time per second of two-lane audio through
// placement, mixing, the limiter and LAME, with and without the two track
// files. Goal: a small fraction of one core (core_fraction well under 0.1).
#include <time.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/audio_capture/mp3_encoder/encoder.h"
#include "app/audio_capture/mp3_encoder/mixer.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma::app::audio_capture::mp3_encoder;
namespace fs = std::filesystem;

constexpr std::uint64_t kSeconds = 20;
constexpr std::size_t kBlock = 160; // the capture's 10 ms frames
constexpr std::uint64_t kStart = 1'000'000'000;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<float> signal(double frequency, double level) {
  std::vector<float> out(kSeconds * kSamplesPerSecond);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kSamplesPerSecond;
    // A tone whose loudness comes and goes, loud enough at times for the limiter to work.
    out[i] = static_cast<float>(level * (0.6 + 0.5 * std::sin(2 * std::numbers::pi * 0.5 * t)) *
                                std::sin(2 * std::numbers::pi * frequency * t));
  }
  return out;
}

EncoderSinks open_sinks(const fs::path& dir, bool tracks) {
  EncoderSinks sinks;
  auto add = [&](std::vector<EncoderSink>& list, const char* name) {
    if (auto sink = EncoderSink::create(dir / name)) list.push_back(std::move(*sink));
  };
  add(sinks.mixed, "audio.mp3");
  add(sinks.mixed, "audio.data");
  if (tracks) {
    add(sinks.mic, "audio.mic.mp3");
    add(sinks.system, "audio.system.mp3");
  }
  return sinks;
}

void BM_SessionEncoder(benchmark::State& state) {
  const bool tracks = state.range(0) != 0;
  const std::vector<float> mic = signal(220, 0.5), system = signal(330, 0.6);
  vorma::testing::TempFolder dir("vorma-mp3-bench");
  double cpu = 0;
  std::uint64_t audio_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto queue = vorma::channel::make_unbounded<EncoderMessage>();
    for (std::size_t at = 0; at + kBlock <= mic.size(); at += kBlock) {
      // Stamps a little late and jittered, as the capture's are.
      const std::uint64_t end = at + kBlock + (at / kBlock % 7) * 16;
      for (auto [source, samples] :
           {std::pair{kMicSource, &mic}, std::pair{kSystemSource, &system}})
        queue.sender.send(
            Chunk{.samples = {samples->begin() + static_cast<std::ptrdiff_t>(at),
                              samples->begin() + static_cast<std::ptrdiff_t>(at + kBlock)},
                  .stamp = kStart + end * 625,
                  .source = source});
    }
    queue.sender.send(Stop{});
    EncoderSinks sinks = open_sinks(dir.path(), tracks);
    state.ResumeTiming();

    const double before = process_cpu_seconds();
    run_encoder_worker(queue.receiver, std::move(sinks), kStart, lame_codec_opener());
    cpu += process_cpu_seconds() - before;
    audio_seconds += kSeconds;
  }
  state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / static_cast<double>(audio_seconds);
  state.counters["core_fraction"] = cpu / static_cast<double>(audio_seconds);
}
BENCHMARK(BM_SessionEncoder)
    ->ArgName("tracks")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
