// Cutting a 10 s voice-reference clip out of a 2-hour shard: wall time of the
// seek, the read of about 12 s of MP3 bytes, their unscrambling and decoding.
// The shard is made once from one minute of encoded audio repeated.
#include <cmath>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/speaker/voiceref_shards.h"
#include "bench/tone_mp3.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vorma::app;

// Builds one shard in a temporary folder, opens it as a set and then times only
// read_shard_set_window, since all the setup stands before the state loop. The benchmark argument
// is the window's start in seconds, so the runs compare reads at the head, in the middle and near
// the end. A failed encode, write or read ends the run through SkipWithError.
constexpr const char* kMeeting = "0b9f2c4e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";
constexpr int kShardMinutes = 120;

void BM_TenSecondWindowOfTwoHourShard(benchmark::State& state) {
  vorma::testing::TempFolder dir("vorma-bench-shard");
  const auto minute = vorma::bench::gliding_tone_mp3(60);
  if (minute.empty()) {
    state.SkipWithError("LAME could not encode the fixture");
    return;
  }
  const fs::path shard = speaker::shard_path(dir.path(), kMeeting, 0);
  int repeats = 0;
  std::size_t at = 0;
  auto written = speaker::write_voiceref_stream(
      shard, kMeeting, 0.0, [&](std::span<std::uint8_t> buffer) -> vorma::Result<std::size_t> {
        if (at == minute.size()) {
          // The counter goes up each time the minute runs out. The 120th time returns 0 to end the
          // stream, so exactly 120 copies are written.
          if (++repeats == kShardMinutes) return 0;
          at = 0;
        }
        const std::size_t n = std::min(buffer.size(), minute.size() - at);
        std::copy_n(minute.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        at += n;
        return n;
      });
  if (!written || *written != speaker::VoicerefWrite::kWritten) {
    state.SkipWithError("the shard could not be written");
    return;
  }
  const auto shards = speaker::open_shard_set(dir.path(), kMeeting);
  const double start = static_cast<double>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto clip = speaker::read_shard_set_window(shards, kMeeting, "system", start, start + 10.0);
    if (!clip) {
      state.SkipWithError("the window gave no clip");
      return;
    }
    bytes = clip->size();
    benchmark::DoNotOptimize(clip->data());
  }
  state.counters["shard_MB"] = static_cast<double>(fs::file_size(shard)) / 1e6;
  state.counters["clip_s"] = static_cast<double>(bytes) / 64000.0;
}
// The last window covers 7180 to 7190 s, ten seconds short of the nominal end at 7200 s, so a full
// clip still fits.
BENCHMARK(BM_TenSecondWindowOfTwoHourShard)
    ->Arg(0)
    ->Arg(3600)
    ->Arg(7180)
    ->Unit(benchmark::kMillisecond);

} // namespace
