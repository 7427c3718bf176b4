// The recognition models of the benchmarks: random weights with the real file
// and tensor names and a conformer-like encoder of int8 weights, made by
// bench/models/make_bench_models.py on the first run into the bench models
// folder (VORMA_BENCH_MODELS_DIR overrides it), one subfolder per encoder
// shape, and reused afterwards. The shape is VORMA_BENCH_ENCODER, blocks x
// width: 17x512 (the default, which the goals are stated for) or 8x1024.
// Also the speech-like audio they are fed.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vorma::bench {

namespace fs = std::filesystem;

inline constexpr double kBenchSampleRate = 16000.0;

struct EncoderShape {
  int blocks = 17;
  int width = 512;
};

inline EncoderShape encoder_shape() {
  EncoderShape shape;
  if (const char* text = std::getenv("VORMA_BENCH_ENCODER"); text && *text) {
    if (std::sscanf(text, "%dx%d", &shape.blocks, &shape.width) != 2 || shape.blocks < 1 ||
        shape.width < 8)
      shape = EncoderShape{};
  }
  return shape;
}

inline fs::path models_dir() {
  const EncoderShape shape = encoder_shape();
  fs::path base = VORMA_BENCH_MODELS_DIR;
  if (const char* dir = std::getenv("VORMA_BENCH_MODELS_DIR"); dir && *dir) base = dir;
  return base / (std::to_string(shape.blocks) + "x" + std::to_string(shape.width));
}

// The reason the models are unavailable, or nothing once they are in place.
inline std::optional<std::string> ensure_models() {
  static const std::optional<std::string> problem = []() -> std::optional<std::string> {
    const fs::path dir = models_dir();
    // Models made before the EOU preview was among them are made again.
    if (fs::exists(dir / "complete") && fs::exists(dir / "eou" / "vocab.json")) return std::nullopt;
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
inline std::vector<float> synthetic_speech(double seconds, unsigned seed = 7) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * kBenchSampleRate));
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  double phase = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kBenchSampleRate;
    const double pitch = 140.0 + 30.0 * std::sin(2.0 * M_PI * 0.7 * t);
    phase += 2.0 * M_PI * pitch / kBenchSampleRate;
    const double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 4.0 * t);
    double voice = 0.0;
    for (int h = 1; h <= 4; ++h)
      voice += std::sin(h * phase) / h;
    samples[i] = static_cast<float>(0.1 * envelope * voice) + noise(rng);
  }
  return samples;
}

} // namespace vorma::bench
