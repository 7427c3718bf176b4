// The cost of a log call: one that is formatted and queued for the file, and
// one below the global maximum level, which must cost only a comparison.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "app/frame/logging.h"
#include "vorma-core/log.h"

namespace {

vorma::app::LogGuard& logging() {
  static vorma::app::LogGuard guard = [] {
    // The console would dominate the figures: keep it to errors.
    setenv("VORMA_LOG", "error", 1);
    const auto dir =
        std::filesystem::temp_directory_path() / ("vorma-log-bench-" + std::to_string(::getpid()));
    static const std::filesystem::path s_dir = dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(s_dir, ignored);
    });
    return vorma::app::init_logging(dir);
  }();
  return guard;
}

void BM_LogToFile(benchmark::State& state) {
  logging();
  std::int64_t i = 0;
  for (auto _ : state)
    vorma::log::info("vorma_app::bench", "[BENCH] line {} of {}", ++i, "file");
  vorma::app::flush_file_log(std::chrono::seconds(5));
}
BENCHMARK(BM_LogToFile);

void BM_LogBelowMaxLevel(benchmark::State& state) {
  logging();
  std::int64_t i = 0;
  for (auto _ : state)
    vorma::log::trace("vorma_app::bench", "[BENCH] skipped {}", ++i);
  benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_LogBelowMaxLevel);

} // namespace
