// Pack folders of a whole model set in a temporary folder, for tests: the
// fixture voice activity model and split embedder, and batch bundles ("asr"
// TDT files, "ctc" fast-tier files) whose model files are any loadable model
// with a two-entry "vocab.json" (the set only loads them).
//
//   FixtureModelSet packs;
//   auto models = PipelineModels::load(kModelSetOptions, packs.files());
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine::testing {

// The engine's options; the fixture models are tiny, one thread runs each.
inline const ModelSetOptions kModelSetOptions = model_set_options(1);

class FixtureModelSet {
public:
  FixtureModelSet() { make(); }

  const std::filesystem::path& dir() const { return dir_; }

  // Removes every pack folder and makes them afresh.
  void make() {
    namespace fs = std::filesystem;
    using inference::testing::fixture_model;
    fs::remove_all(dir_);
    for (const char* pack : {"vad", "asr", "ctc", "diarizer"})
      fs::create_directories(dir_ / pack);
    fs::copy_file(fixture_model("vad/silero_vad.onnx"), dir_ / "vad/silero_vad.onnx");
    for (const char* f : {"split_frontend.onnx", "split_trunk.int8.onnx", "head.bin"})
      fs::copy_file(fixture_model("diarizer") / f, dir_ / "diarizer" / f);
    const auto any_model = fixture_model("runtime/declared_dims.onnx");
    for (const char* f : {"preprocessor.int8.onnx", "encoder.int8.onnx", "decoder.int8.onnx",
                          "joint_decision.int8.onnx"})
      fs::copy_file(any_model, dir_ / "asr" / f);
    for (const char* f : {"mel_spectrogram.int8.onnx", "audio_encoder.int8.onnx"})
      fs::copy_file(any_model, dir_ / "ctc" / f);
    for (const char* pack : {"asr", "ctc"})
      vorma::testing::write_file(dir_ / pack / "vocab.json", R"({"0": "▁a", "1": "b"})");
  }

  inference::ModelPaths paths(const char* asr = "asr") const {
    return {{"vad", dir_ / "vad"}, {"asr", dir_ / asr}, {"diarizer", dir_ / "diarizer"}};
  }

  PipelineModelFiles files(inference::AsrVariant tier = inference::AsrVariant::V2) const {
    auto f = pipeline_model_files(paths(tier == inference::AsrVariant::Fast ? "ctc" : "asr"), tier);
    EXPECT_TRUE(f.has_value()) << f.error().message;
    return *f;
  }

  vorma::Result<PipelineModels> load() const {
    return PipelineModels::load(kModelSetOptions, files());
  }

private:
  vorma::testing::TempFolder folder_{"vorma-model-set"};
  std::filesystem::path dir_ = folder_.path();
};

} // namespace vorma::engine::testing
