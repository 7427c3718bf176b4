// Real-time factor of the recognisers on models of realistic size: the batch
// recogniser over a 30 s utterance (three windows) and one streaming preview
// step (a 0.56 s Nemotron chunk, or a 0.32 s EOU hop; goal: within its hop),
// each on one lane and on two lanes at once.
// Lanes share the sessions as the engine's lanes and commit workers do
// (shared:1; runs on one session take turns), or have sessions of their own
// (shared:0: what the two lanes cost the CPU). Each lane has its own thread,
// and an iteration ends when every lane is done.
//
// Sessions have the engine's options for the cores the process may use
// (counter cores; run under `taskset -c` to size the machine).
//
// The models are those of bench/bench_models.h (VORMA_BENCH_ENCODER picks the
// encoder's shape); without python3 and its onnx package the benchmarks skip
// with the reason.
//
// Counter rtf: wall seconds per second of audio on each lane (below 1 keeps up).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_models.h"
#include "bench/bench_threads.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-inference/batch_recogniser.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/preview_stream.h"
#include "vorma-inference/session_threads.h"

namespace {

namespace fs = std::filesystem;
using namespace vorma::inference;

constexpr double kSampleRate = 16000.0;
constexpr double kUtteranceSeconds = 30.0;

const std::vector<float>& utterance() {
  static const std::vector<float> samples = vorma::bench::synthetic_speech(kUtteranceSeconds);
  return samples;
}

// The batch recogniser as the engine loads it, with its options for the cores
// this process may use (so `taskset` sets the machine's size).
std::expected<BatchHandles, std::string> load_batch() {
  if (auto problem = vorma::bench::ensure_models()) return std::unexpected(*problem);
  const fs::path tdt = vorma::bench::models_dir() / "tdt";
  auto handles = vorma::engine::load_batch_handles(
      vorma::engine::model_set_options(available_cores()),
      batch_model_for_tier(batch_bundle_files(tdt, AsrVariant::V2)));
  if (!handles) return std::unexpected(handles.error().message);
  return std::move(*handles);
}

std::expected<PreviewBundle, std::string> load_preview(PreviewKind kind) {
  if (auto problem = vorma::bench::ensure_models()) return std::unexpected(*problem);
  const char* folder = kind == PreviewKind::Eou ? "eou" : "nemotron";
  auto preview = load_preview_bundle(kind, vorma::bench::models_dir() / folder);
  if (!preview) return std::unexpected(preview.error().message);
  return std::move(*preview);
}

// Loaded once and shared by every benchmark, as the engine shares its sessions.
const std::expected<BatchHandles, std::string>& shared_batch() {
  static const auto loaded = load_batch();
  return loaded;
}
const std::expected<PreviewBundle, std::string>& shared_preview(PreviewKind kind) {
  static const auto nemotron = load_preview(PreviewKind::Nemotron);
  static const auto eou = load_preview(PreviewKind::Eou);
  return kind == PreviewKind::Eou ? eou : nemotron;
}

// Every lane handles `audio_seconds` per iteration in parallel: wall seconds
// per audio second on each lane.
void set_rtf(benchmark::State& state, double audio_seconds_per_iteration) {
  state.counters["rtf"] = benchmark::Counter(audio_seconds_per_iteration,
                                             benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
  state.counters["lanes"] = static_cast<double>(state.range(0));
  state.counters["shared"] = static_cast<double>(state.range(1));
  state.counters["cores"] = static_cast<double>(available_cores());
}

// Decoder and joint runs of the lanes' sessions, each session counted once.
std::uint64_t decode_runs(const std::vector<BatchHandles>& handles) {
  std::uint64_t runs = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const TdtBatchModel& tdt = *handles[i].tdt();
    if (i > 0 && tdt.decoder.same_session(handles[0].tdt()->decoder)) continue;
    runs += tdt.decoder.run_count() + tdt.joint.run_count();
  }
  return runs;
}

void BM_TranscribeWindows(benchmark::State& state) {
  const auto lanes = state.range(0);
  const bool shared = state.range(1) != 0;
  std::vector<BatchHandles> handles;
  for (int i = 0; i < lanes; ++i) {
    auto loaded = shared ? shared_batch() : load_batch();
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
    handles.push_back(clone_model_handles(*loaded));
  }
  const auto& samples = utterance();
  std::vector<std::size_t> tokens(static_cast<std::size_t>(lanes));
  const std::uint64_t runs_before = decode_runs(handles);
  for (auto _ : state) {
    auto error =
        vorma::bench::run_at_once(lanes, "bench-lane", [&](int i) -> std::optional<std::string> {
          auto transcript = transcribe_windows(handles[i], samples);
          if (!transcript) return transcript.error().message;
          tokens[i] = transcript->token_ids.size();
          return std::nullopt;
        });
    if (error) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  set_rtf(state, kUtteranceSeconds);
  state.counters["tokens"] = static_cast<double>(tokens[0]);
  // Runtime calls of the decode loop per utterance and lane.
  state.counters["decode_runs"] = static_cast<double>(decode_runs(handles) - runs_before) /
                                  static_cast<double>(state.iterations() * lanes);
}
// The first runs of a session allocate its buffers: warm up before measuring.
BENCHMARK(BM_TranscribeWindows)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(1.0)
    ->MinTime(8.0)
    ->ArgNames({"lanes", "shared"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 0});

// One process_chunk per lane and iteration on consecutive chunks of the
// utterance; a stream starts over (reset) when the utterance is used up.
// eou:0 is the Nemotron preview (0.56 s hops), eou:1 the EOU preview of the
// "fast" tier (0.32 s hops); rtf is then the step's share of its hop.
void BM_PreviewStep(benchmark::State& state) {
  const auto lanes = state.range(0);
  const bool shared = state.range(1) != 0;
  const PreviewKind kind = state.range(2) != 0 ? PreviewKind::Eou : PreviewKind::Nemotron;
  std::vector<PreviewDecoder> decoders;
  for (int i = 0; i < lanes; ++i) {
    auto loaded = shared ? shared_preview(kind) : load_preview(kind);
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
    decoders.push_back(new_preview_stream(*loaded));
  }
  const auto [window, hop] = preview_window(decoders[0]);
  const std::span<const float> audio(utterance());
  std::uint64_t start = 0;
  for (auto _ : state) {
    if (start + window > audio.size()) {
      for (auto& decoder : decoders)
        reset_preview_stream(decoder);
      start = 0;
    }
    auto error =
        vorma::bench::run_at_once(lanes, "bench-lane", [&](int i) -> std::optional<std::string> {
          auto step = process_chunk(decoders[i], audio.subspan(start, window), start);
          if (!step) return step.error().message;
          return std::nullopt;
        });
    if (error) {
      state.SkipWithError(error->c_str());
      return;
    }
    start += hop;
  }
  set_rtf(state, static_cast<double>(hop) / kSampleRate);
  state.counters["step_ms_audio"] = static_cast<double>(hop) * 1000.0 / kSampleRate;
}
BENCHMARK(BM_PreviewStep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.5)
    ->MinTime(2.0)
    ->ArgNames({"lanes", "shared", "eou"})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({2, 0, 0})
    ->Args({1, 1, 1})
    ->Args({2, 1, 1});

} // namespace
