// Decoding alone of a 60-minute import (espeak-ng phrases with pauses, made
// at bench time) as WAV at 44.1 kHz and as MP3: wall time against the audio's
// length, and the resident memory before, midway and at the end, which must
// stay flat (the file is decoded packet by packet, never held whole).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine/import/decoder.h"
#include "app/engine/import/testing/media_fixtures.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vorma::app::engine;
using namespace vorma::app::engine::testing;

constexpr int kMinutes = 60;

// Resident set size in MiB, from /proc.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The 60-minute meeting, made once per run: a minute of phrases and pauses
// repeated.
struct Meeting {
  vorma::testing::TempFolder dir{"vorma-bench-import"};
  fs::path wav = dir.path() / "meeting.wav";
  fs::path mp3 = dir.path() / "meeting.mp3";
  bool ready = false;

  Meeting() {
    const fs::path minute = dir.path() / "minute.wav";
    const std::vector<std::string> phrases = {
        "Good morning everyone, thanks for joining the weekly planning call.",
        "Let's start with the release schedule for next month.",
        "The build is green and the installer passed its checks yesterday.",
        "We still need a decision on the pricing page before Friday.",
        "Can you share the numbers from the last customer survey?",
        "I will follow up with the design team this afternoon.",
    };
    ready =
        make_speech_with_pauses(minute, phrases, 4.0) &&
        std::system(("sox -D '" + minute.string() + "' -r 44100 '" + wav.string() + "' repeat " +
                     std::to_string(kMinutes * 2) + " trim 0 " + std::to_string(kMinutes * 60))
                        .c_str()) == 0 &&
        make_mp3(wav, mp3);
  }
};

Meeting& meeting() {
  static Meeting made;
  return made;
}

void decode(benchmark::State& state, const fs::path& file) {
  if (!meeting().ready) {
    state.SkipWithError("could not make the 60-minute file (sox, espeak-ng, ffmpeg)");
    return;
  }
  for (auto _ : state) {
    auto decoder = ImportDecoder::open(file);
    if (!decoder) {
      state.SkipWithError(decoder.error().c_str());
      return;
    }
    const double rss_start = resident_mib();
    double rss_mid = rss_start;
    double rss_peak = rss_start;
    std::uint64_t frames = 0;
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t blocks = 0;
    while (!decoder->finished()) {
      auto next = decoder->next_block();
      if (next.step == ImportDecoder::Step::End) break;
      frames += next.block.size();
      if (++blocks % 512 == 0) {
        const double rss = resident_mib();
        rss_peak = std::max(rss_peak, rss);
        if (frames >= 16000ull * 60 * kMinutes / 2 && rss_mid == rss_start) rss_mid = rss;
      }
      benchmark::DoNotOptimize(next.block.data());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double rss_end = resident_mib();
    state.counters["audio_s"] = static_cast<double>(frames) / 16000.0;
    state.counters["decode_s"] = seconds;
    state.counters["fraction_of_real_time"] = seconds / (static_cast<double>(frames) / 16000.0);
    state.counters["rss_start_MiB"] = rss_start;
    state.counters["rss_mid_MiB"] = rss_mid;
    state.counters["rss_end_MiB"] = rss_end;
    state.counters["rss_growth_MiB"] = std::max(rss_peak, rss_end) - rss_start;
  }
}

void BM_DecodeSixtyMinuteWav(benchmark::State& state) { decode(state, meeting().wav); }
void BM_DecodeSixtyMinuteMp3(benchmark::State& state) { decode(state, meeting().mp3); }

BENCHMARK(BM_DecodeSixtyMinuteWav)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DecodeSixtyMinuteMp3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
