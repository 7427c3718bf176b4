// Splitting a meeting recorded in one 60-minute stretch at its middle: wall
// time of the decode, the two MP3 encodes and the renames. The meeting's file
// is encoded once; each iteration splits a fresh copy of it.
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/audio/codec.h"
#include "app/audio/meeting_folder.h"
#include "app/audio/split.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vorma::app::audio;

constexpr const char* kSource = "0b9f2c4e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";
constexpr const char* kNew = "7c1d3e5f-2b4a-4d6c-9e8f-0a1b2c3d4e5f";

// A tone that glides between 200 and 800 Hz, so that LAME has work to do.
std::vector<float> meeting_audio(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * kSampleRate));
  double phase = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    phase += (500.0 + 300.0 * std::sin(2 * std::numbers::pi * 0.05 * t)) / kSampleRate;
    samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * phase));
  }
  return samples;
}

void BM_SplitSixtyMinuteMeeting(benchmark::State& state) {
  vorma::testing::TempFolder dir("vorma-bench-split");
  const fs::path original = dir.path() / "original.mp3";
  if (auto written = write_mp3_file(original, meeting_audio(60 * 60)); !written) {
    state.SkipWithError(written.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir.path() / kSource);
    fs::remove_all(dir.path() / kNew);
    fs::create_directories(dir.path() / kSource);
    fs::copy_file(original, dir.path() / kSource / kMixedFile);
    state.ResumeTiming();

    if (auto split = split_audio(dir.path(), dir.path() / "voicerefs", kSource, kNew, 30 * 60.0);
        !split) {
      state.SkipWithError(split.error().message.c_str());
      return;
    }
  }
}
BENCHMARK(BM_SplitSixtyMinuteMeeting)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
