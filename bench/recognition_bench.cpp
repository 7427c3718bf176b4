// Real-time factor of the recognisers on models of realistic size: the batch
// recogniser over a 30 s utterance (three windows) and one streaming preview
// step (a 0.56 s Nemotron chunk), each on one lane and on two lanes at once.
// Lanes share the sessions as the engine's lanes and commit workers do
// (shared:1; runs on one session take turns), or have sessions of their own
// (shared:0: what the two lanes cost the CPU). Each lane has its own thread,
// and an iteration ends when every lane is done.
//
// The models (random weights, real file and tensor names, conformer-like
// encoder of int8 weights) are made by bench/models/make_bench_models.py on the
// first run into the bench models folder (VORMA_BENCH_MODELS_DIR overrides it),
// one subfolder per encoder shape, and reused afterwards. The shape is
// VORMA_BENCH_ENCODER, blocks x width: 17x512 (the default, which the goals
// are stated for) or 8x1024. Without python3 and its onnx package the
// benchmarks skip with the reason.
//
// Counter rtf: wall seconds per second of audio on each lane (below 1 keeps up).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vorma-core/thread.h"
#include "vorma-inference/batch_recogniser.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/preview_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace vorma::inference;

constexpr double kSampleRate = 16000.0;
constexpr double kUtteranceSeconds = 30.0;

struct EncoderShape {
  int blocks = 17;
  int width = 512;
};

EncoderShape encoder_shape() {
  EncoderShape shape;
  if (const char* text = std::getenv("VORMA_BENCH_ENCODER"); text && *text) {
    if (std::sscanf(text, "%dx%d", &shape.blocks, &shape.width) != 2 || shape.blocks < 1 ||
        shape.width < 8)
      shape = EncoderShape{};
  }
  return shape;
}

fs::path models_dir() {
  const EncoderShape shape = encoder_shape();
  fs::path base = VORMA_BENCH_MODELS_DIR;
  if (const char* dir = std::getenv("VORMA_BENCH_MODELS_DIR"); dir && *dir) base = dir;
  return base / (std::to_string(shape.blocks) + "x" + std::to_string(shape.width));
}

// The reason the models are unavailable, or nothing once they are in place.
std::optional<std::string> ensure_models() {
  static const std::optional<std::string> problem = []() -> std::optional<std::string> {
    const fs::path dir = models_dir();
    if (fs::exists(dir / "complete")) return std::nullopt;
    const std::string script = VORMA_BENCH_MODEL_SCRIPT;
    const std::string python = "/usr/bin/python3";
    if (!fs::exists(python)) return "recognition models need " + python + " (not found)";
    if (std::system((python + " -c 'import onnx, numpy' 2>/dev/null").c_str()) != 0)
      return "recognition models need the python3 onnx and numpy packages";
    std::fprintf(stderr, "making the benchmark recognition models in %s ...\n", dir.c_str());
    const EncoderShape shape = encoder_shape();
    const std::string command = python + " '" + script + "' --blocks " +
                                std::to_string(shape.blocks) + " --width " +
                                std::to_string(shape.width) + " '" + dir.string() + "'";
    if (std::system(command.c_str()) != 0 || !fs::exists(dir / "complete"))
      return "making the benchmark models failed: " + command;
    return std::nullopt;
  }();
  return problem;
}

// Speech-like audio: a few harmonics with a moving pitch, syllable envelope and noise.
std::vector<float> synthetic_speech(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * kSampleRate));
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  double phase = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double pitch = 140.0 + 30.0 * std::sin(2.0 * M_PI * 0.7 * t);
    phase += 2.0 * M_PI * pitch / kSampleRate;
    const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 4.0 * t);
    double voice = 0.0;
    for (int h = 1; h <= 4; ++h)
      voice += std::sin(h * phase) / h;
    samples[i] = static_cast<float>(0.1 * envelope * voice) + noise(rng);
  }
  return samples;
}

const std::vector<float>& utterance() {
  static const std::vector<float> samples = synthetic_speech(kUtteranceSeconds);
  return samples;
}

// The batch recogniser with the engine's options (default threads, level 3).
std::expected<BatchHandles, std::string> load_batch() {
  if (auto problem = ensure_models()) return std::unexpected(*problem);
  const fs::path tdt = models_dir() / "tdt";
  auto spec = std::get<TdtBatchSpec>(batch_model_for_tier(batch_bundle_files(tdt, AsrVariant::V2)));
  std::vector<OnnxModel> sessions;
  for (const auto& file : spec.files.models()) {
    auto session = load_model({}, file);
    if (!session) return std::unexpected(file.string() + ": " + session.error().display());
    sessions.push_back(std::move(*session));
  }
  auto vocab = read_token_vocab(spec.files.vocab);
  if (!vocab) return std::unexpected(vocab.error().message);
  return share_batch_model(new_tdt_batch_model(sessions[0], sessions[1], sessions[2], sessions[3],
                                               std::move(*vocab), std::move(spec.config)));
}

std::expected<PreviewBundle, std::string> load_preview() {
  if (auto problem = ensure_models()) return std::unexpected(*problem);
  auto preview = load_preview_bundle(PreviewKind::Nemotron, models_dir() / "nemotron");
  if (!preview) return std::unexpected(preview.error().message);
  return std::move(*preview);
}

// Loaded once and shared by every benchmark, as the engine shares its sessions.
const std::expected<BatchHandles, std::string>& shared_batch() {
  static const auto loaded = load_batch();
  return loaded;
}
const std::expected<PreviewBundle, std::string>& shared_preview() {
  static const auto loaded = load_preview();
  return loaded;
}

// Runs `lane(index)` for each lane at once: lane 0 on the calling thread, the
// others on their own threads. The first error, or nothing.
std::optional<std::string> run_lanes(std::int64_t lanes,
                                     const std::function<std::optional<std::string>(int)>& lane) {
  std::vector<std::optional<std::string>> errors(static_cast<std::size_t>(lanes));
  std::vector<vorma::NamedThread> others;
  for (int i = 1; i < lanes; ++i) {
    auto thread = vorma::NamedThread::spawn("bench-lane-" + std::to_string(i),
                                            [&, i] { errors[i] = lane(i); });
    if (!thread) return thread.error().message;
    others.push_back(std::move(*thread));
  }
  errors[0] = lane(0);
  for (auto& thread : others)
    thread.join();
  for (auto& error : errors)
    if (error) return error;
  return std::nullopt;
}

// Every lane handles `audio_seconds` per iteration in parallel: wall seconds
// per audio second on each lane.
void set_rtf(benchmark::State& state, double audio_seconds_per_iteration) {
  state.counters["rtf"] = benchmark::Counter(audio_seconds_per_iteration,
                                             benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
  state.counters["lanes"] = static_cast<double>(state.range(0));
  state.counters["shared"] = static_cast<double>(state.range(1));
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
  for (auto _ : state) {
    auto error = run_lanes(lanes, [&](int i) -> std::optional<std::string> {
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
void BM_PreviewStep(benchmark::State& state) {
  const auto lanes = state.range(0);
  const bool shared = state.range(1) != 0;
  std::vector<PreviewDecoder> decoders;
  for (int i = 0; i < lanes; ++i) {
    auto loaded = shared ? shared_preview() : load_preview();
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
    auto error = run_lanes(lanes, [&](int i) -> std::optional<std::string> {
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
    ->ArgNames({"lanes", "shared"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 0});

} // namespace
