// Speech synthesis on a voice pack of realistic size (bench/bench_tts_pack.h):
// the time to the first frame of a sentence, and the real-time factor over a
// text of about 20 seconds of speech, for one job and for two jobs at once on
// two threads sharing the synthesizer (as the voice output's threads do).
// The pack's end of speech never comes, so a chunk of T tokens always speaks
// ceil((T / 3 + 2) x 12.5) frames: the text alone sets the length.
//
// Counters: first_frame_ms (wall time from the start of a job to its first
// frame), audio_s (seconds of speech a job gives), rtf (wall seconds per
// second of speech on each job; below 1 keeps ahead of playback). The long
// text's run also prints a digest of its samples to stderr, so a change to
// the synthesis loop can be checked to give the same audio on this pack, and
// fails when two jobs at once give other samples than one job alone.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_threads.h"
#include "bench/bench_tts_pack.h"
#include "vorma-inference/tts/speech_synthesizer.h"
#include "vorma-inference/tts/tts_metadata.h"

namespace {

using namespace vorma::inference::tts;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSentence = "The meeting starts at ten, so please be on time.";
// Two sentences too long to share a chunk: two chunks of about ten seconds each.
constexpr std::string_view kLongText =
    "Thank you all for joining the planning meeting this morning, we have a long list. "
    "First we will look at the release schedule, then at the budget and the team.";

// FNV-1a over the samples' bit patterns, carried from frame to frame.
constexpr std::uint64_t kDigestStart = 0xCBF29CE484222325ULL;
std::uint64_t digest(std::uint64_t hash, std::span<const float> samples) {
  for (float sample : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xFFu;
      hash *= 0x100000001B3ULL;
    }
  }
  return hash;
}

struct Bench {
  std::shared_ptr<SpeechSynthesizer> synthesizer;
  std::string voice;
  double seconds_per_frame = 0.0;
};

std::expected<Bench, std::string> load_bench() {
  if (auto problem = vorma::bench::ensure_tts_pack()) return std::unexpected(*problem);
  const auto dir = vorma::bench::tts_pack_dir();
  auto metadata = read_tts_metadata(dir / "metadata.json");
  if (!metadata) return std::unexpected(metadata.error().display());
  if (metadata->voices.empty()) return std::unexpected("the bench pack has no voice");
  auto synthesizer = build_speech_synthesizer(dir);
  if (!synthesizer) return std::unexpected(synthesizer.error().message);
  return Bench{*synthesizer, metadata->voices.begin()->first,
               static_cast<double>(metadata->samples_per_frame) / metadata->sample_rate};
}

const std::expected<Bench, std::string>& shared_bench() {
  static const auto loaded = load_bench();
  return loaded;
}

void BM_FirstFrame(benchmark::State& state) {
  const auto& bench = shared_bench();
  if (!bench) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  const auto jobs = state.range(0);
  std::vector<double> first_ms(static_cast<std::size_t>(jobs));
  double total_ms = 0.0;
  for (auto _ : state) {
    auto error =
        vorma::bench::run_at_once(jobs, "bench-tts", [&](int i) -> std::optional<std::string> {
          const auto start = Clock::now();
          auto done = bench->synthesizer->start_synthesis(
              bench->synthesizer->bind_voice(bench->voice), kSentence, [&](std::span<const float>) {
                first_ms[i] =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                return true; // the first frame is all this measures
              });
          if (!done) return done.error().message;
          return std::nullopt;
        });
    if (error) {
      state.SkipWithError(error->c_str());
      return;
    }
    for (double ms : first_ms)
      total_ms += ms;
  }
  state.counters["first_frame_ms"] =
      total_ms / static_cast<double>(state.iterations() * static_cast<std::uint64_t>(jobs));
  state.counters["jobs"] = static_cast<double>(jobs);
}
BENCHMARK(BM_FirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(1.0)
    ->MinTime(5.0)
    ->ArgNames({"jobs"})
    ->Arg(1)
    ->Arg(2);

void BM_LongText(benchmark::State& state) {
  const auto& bench = shared_bench();
  if (!bench) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  const auto jobs = state.range(0);
  std::vector<std::uint64_t> frames(static_cast<std::size_t>(jobs));
  std::vector<std::uint64_t> digests(static_cast<std::size_t>(jobs));
  double wall_s = 0.0;
  double audio_s = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto error =
        vorma::bench::run_at_once(jobs, "bench-tts", [&](int i) -> std::optional<std::string> {
          frames[i] = 0;
          digests[i] = kDigestStart;
          auto done =
              bench->synthesizer->start_synthesis(bench->synthesizer->bind_voice(bench->voice),
                                                  kLongText, [&](std::span<const float> frame) {
                                                    ++frames[i];
                                                    digests[i] = digest(digests[i], frame);
                                                    return false;
                                                  });
          if (!done) return done.error().message;
          return std::nullopt;
        });
    if (error) {
      state.SkipWithError(error->c_str());
      return;
    }
    wall_s += std::chrono::duration<double>(Clock::now() - start).count();
    for (std::uint64_t d : digests)
      if (d != digests[0]) {
        state.SkipWithError("two jobs of the same text gave different samples");
        return;
      }
    // Jobs at once must give the samples one job gives alone.
    static std::optional<std::uint64_t> alone;
    if (jobs == 1) alone = digests[0];
    if (alone && digests[0] != *alone) {
      state.SkipWithError("jobs at once gave other samples than one job alone");
      return;
    }
    std::fprintf(stderr, "long text: %llu frames, samples digest %016llx\n",
                 static_cast<unsigned long long>(frames[0]),
                 static_cast<unsigned long long>(digests[0]));
    audio_s += static_cast<double>(frames[0]) * bench->seconds_per_frame;
  }
  // Every job speaks the same text in parallel, so each keeps up when the
  // wall time of an iteration is below its speech.
  state.counters["audio_s"] = audio_s / static_cast<double>(state.iterations());
  state.counters["rtf"] = wall_s / audio_s;
  state.counters["jobs"] = static_cast<double>(jobs);
}
BENCHMARK(BM_LongText)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->ArgNames({"jobs"})
    ->Arg(1)
    ->Arg(2);

} // namespace
