// The speech-synthesis voice pack of the benchmarks: realistic sizes and
// random weights, made by bench/models/make_bench_tts.py on the first run
// (never at build time) into the bench models folder's "tts" subfolder
// (VORMA_BENCH_MODELS_DIR overrides the folder) and reused afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vorma::bench {

inline std::filesystem::path tts_pack_dir() {
  std::filesystem::path base = VORMA_BENCH_MODELS_DIR;
  if (const char* dir = std::getenv("VORMA_BENCH_MODELS_DIR"); dir && *dir) base = dir;
  return base / "tts";
}

// The reason the pack is unavailable, or nothing once it is in place.
inline std::optional<std::string> ensure_tts_pack() {
  static const std::optional<std::string> problem = []() -> std::optional<std::string> {
    const std::filesystem::path dir = tts_pack_dir();
    if (std::filesystem::exists(dir / "complete")) return std::nullopt;
    const std::string python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) return "the voice pack needs " + python + " (not found)";
    if (std::system((python + " -c 'import onnx, numpy' 2>/dev/null").c_str()) != 0)
      return "the voice pack needs the python3 onnx and numpy packages";
    std::fprintf(stderr, "making the benchmark voice pack in %s ...\n", dir.c_str());
    const std::string command = python + " '" + VORMA_BENCH_TTS_SCRIPT + "' '" + dir.string() + "'";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(dir / "complete"))
      return "making the benchmark voice pack failed: " + command;
    return std::nullopt;
  }();
  return problem;
}

} // namespace vorma::bench
