// What the lane tests share: a pure tone at 16 kHz, the outputs of one kind,
// and a suite over the fixture model set whose sessions load once per suite
// while each test gets a pipeline of its own clone.
//
//   class MySuite : public testing::FixturePipelineTest {};
//   TEST_F(MySuite, Splits) { use_preview(inference::PreviewKind::Nemotron, "nemotron"); ... }
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-engine/lane/lane_output.h"
#include "vorma-engine/lane/pipeline.h"
#include "vorma-engine/models/testing/fixture_model_set.h"
#include "vorma-inference/preview_stream.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine::testing {

// `samples` of a sine at `hz`, amplitude 0.3, starting `phase` samples into
// it (the fixture embedder's voice is the pitch).
inline std::vector<float> tone(double hz, std::size_t samples, std::size_t phase = 0) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] =
        0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * (i + phase) / 16000.0));
  return out;
}

template <class T> std::vector<T> all_of(const std::vector<LaneOutput>& outputs) {
  std::vector<T> out;
  for (const auto& o : outputs)
    if (const auto* x = std::get_if<T>(&o)) out.push_back(*x);
  return out;
}

class FixturePipelineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    packs_ = new FixtureModelSet();
    auto loaded = packs_->load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    models_ = new PipelineModels(std::move(*loaded));
  }
  static void TearDownTestSuite() {
    delete models_;
    delete packs_;
    models_ = nullptr;
    packs_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(models_, nullptr);
    pipeline_.emplace(new_pipeline(clone_pipeline_models(*models_)));
  }
  // Gives the pipeline the streaming preview of a fixture pack.
  void use_preview(inference::PreviewKind kind, const char* pack) {
    auto bundle = inference::load_preview_bundle(kind, inference::testing::fixture_model(pack));
    ASSERT_TRUE(bundle) << bundle.error().message;
    p().preview = inference::new_preview_stream(*bundle);
  }
  Pipeline& p() { return *pipeline_; }

  static inline FixtureModelSet* packs_ = nullptr;
  static inline PipelineModels* models_ = nullptr;
  std::optional<Pipeline> pipeline_;
};

} // namespace vorma::engine::testing
