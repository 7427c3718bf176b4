// Loading a meeting for playback: `build_playback_source` over a folder of 20
// MP3 stretches listed in segments.json. Each stretch is opened and measured
// from its metadata only, so the time grows with the number of files, not
// with their length.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/audio/codec.h"
#include "app/audio_playback/source.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStretches = 20;
constexpr double kStretchSeconds = 60.0;
constexpr const char* kMeeting = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";

// `<tmp>/.../audio` holding the meeting's folder, made once per run.
const fs::path& audio_dir() {
  static const fs::path dir =
      fs::temp_directory_path() / ("vorma-playback-bench-" + std::to_string(::getpid()));
  static const bool made = [] {
    const fs::path folder = dir / kMeeting;
    fs::create_directories(folder);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    });
    const std::vector<float> silence(static_cast<std::size_t>(kStretchSeconds * 16000), 0.0f);
    std::string manifest = "[\n";
    for (int i = 0; i < kStretches; ++i) {
      const std::string name = "audio_" + std::to_string(i) + ".mp3";
      if (!vorma::app::audio::write_mp3_file(folder / name, silence)) std::abort();
      manifest += "  {\n    \"file\": \"" + name +
                  "\",\n    \"meetingTimeOffset\": " + std::to_string(i * 2 * kStretchSeconds) +
                  "\n  }" + (i + 1 < kStretches ? ",\n" : "\n");
    }
    std::ofstream(folder / "segments.json") << manifest << "]";
    return true;
  }();
  (void)made;
  return dir;
}

void BM_BuildPlaybackSource20Stretches(benchmark::State& state) {
  const fs::path& dir = audio_dir();
  for (auto _ : state) {
    auto source = vorma::app::audio_playback::build_playback_source(dir, kMeeting);
    if (!source) state.SkipWithError(source.error().message.c_str());
    benchmark::DoNotOptimize(source);
  }
  state.counters["stretches"] = kStretches;
}
BENCHMARK(BM_BuildPlaybackSource20Stretches)->Unit(benchmark::kMillisecond);

} // namespace
