// The engine's model set as the benchmarks load it: the bench models' TDT
// batch recogniser and Nemotron preview (bench_models.h) with the fixtures'
// voice activity and diarizer models, under the program's session options.
//
//   auto models = vorma::bench::load_bench_pipeline();
//   if (!models) { std::fprintf(stderr, "%s\n", models.error().c_str()); return 1; }
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "bench/bench_models.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/session_threads.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::bench {

struct BenchPipeline {
  engine::PipelineModels set;
  inference::PreviewBundle preview;
};

inline std::expected<BenchPipeline, std::string> load_bench_pipeline() {
  using namespace vorma::engine;
  using namespace vorma::inference;
  if (auto problem = ensure_models()) return std::unexpected(*problem);
  const std::filesystem::path fixtures = vorma::inference::testing::fixture_models_dir();
  const std::filesystem::path dir = models_dir();
  PipelineModelFiles files{
      .vad = fixtures / "vad/silero_vad.onnx",
      .batch = batch_model_for_tier(batch_bundle_files(dir / "tdt", AsrVariant::V2)),
      .split_frontend = fixtures / "diarizer/split_frontend.onnx",
      .split_trunk = fixtures / "diarizer/split_trunk.int8.onnx",
      .split_head = fixtures / "diarizer/head.bin",
  };
  auto set = PipelineModels::load(model_set_options(available_cores()), files);
  if (!set) return std::unexpected(set.error().message);
  auto preview = load_preview_bundle(PreviewKind::Nemotron, dir / "nemotron");
  if (!preview) return std::unexpected(preview.error().message);
  return BenchPipeline{std::move(*set), std::move(*preview)};
}

} // namespace vorma::bench
