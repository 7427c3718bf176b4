/*
 * Checks the chunk-wise speech model against ONNX fixture files: how its output follows loudness,
 * how the recurrent state moves and resets, and which errors come back. The fixture loads the
 * model and builds a fresh state for each test, so no state leaks from one test into the next.
 */
#include "vorma-inference/vad.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

const std::filesystem::path kModels = testing::fixture_models_dir();

class Vad : public ::testing::Test {
protected:
  void SetUp() override {
    auto model =
        load_model({.intra_threads = 1, .optimization_level = 0}, kModels / "vad/silero_vad.onnx");
    ASSERT_TRUE(model.has_value()) << model.error().display();
    state_.emplace(new_vad_state(*model));
  }
  static std::vector<float> tone(float amplitude) {
    std::vector<float> out(kVadChunkSamples);
    // The phase starts at zero on each call. A chunk holds 220 * 4160 / 16000 = 57.2 periods, so
    // two tones in a row do not join smoothly.
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] =
          amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / 16000.0));
    return out;
  }
  // The shape check matters because a tensor without values would pass the loop.
  static bool all_zero(const Tensor& t) {
    for (float v : t.f32_values())
      if (v != 0.0f) return false;
    return t.shape() == std::vector<std::int64_t>{1, kVadStateWidth};
  }
  std::optional<VadState> state_;
};

TEST_F(Vad, ProbabilityRisesWithEnergy) {
  // Starting below zero lets a first probability of 0 pass the strict comparison.
  float previous = -1.0f;
  for (float amplitude : {0.0f, 0.005f, 0.02f, 0.1f, 0.5f}) {
    auto p = run_vad(*state_, tone(amplitude));
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_GT(*p, previous) << amplitude;
    previous = *p;
  }
  EXPECT_GT(previous, 0.6f); // loud speech clears the start threshold
  auto silent = run_vad(*state_, tone(0.0f));
  EXPECT_LT(*silent, 0.35f);
}

TEST_F(Vad, StateMovesOnRunsAndResetZeroesIt) {
  ASSERT_TRUE(all_zero(state_->hidden) && all_zero(state_->cell));
  ASSERT_TRUE(run_vad(*state_, tone(0.3f)).has_value());
  EXPECT_FALSE(all_zero(state_->hidden));
  EXPECT_FALSE(all_zero(state_->cell));
  reset_vad_state(*state_);
  EXPECT_TRUE(all_zero(state_->hidden));
  EXPECT_TRUE(all_zero(state_->cell));
}

TEST_F(Vad, WrongChunkLengthFailsAndLeavesTheState) {
  // This run makes the hidden tensor differ from a fresh one, so an unwanted reset in the failing
  // call would show up too.
  ASSERT_TRUE(run_vad(*state_, tone(0.3f)).has_value());
  const Tensor hidden = state_->hidden;
  auto p = run_vad(*state_, std::vector<float>(4159, 0.0f));
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().message, "vad chunk must be 4160 samples, got 4159");
  EXPECT_EQ(state_->hidden, hidden);
}

TEST_F(Vad, ModelsWithoutTheVadTensorsFailByName) {
  struct Case {
    const char* file;
    const char* error_start;
  };
  // The first file runs but lacks an output; the second fails inside the run, so its own error
  // text must come through.
  for (auto [file, error_start] :
       {Case{"runtime/vad_without_cell_output.onnx", "vad model missing new_cell_state"},
        Case{"runtime/fails_at_run.onnx", "invalid input: "}}) {
    auto other = load_model({}, kModels / file);
    ASSERT_TRUE(other.has_value()) << other.error().display();
    VadState wrong = new_vad_state(*other);
    auto p = run_vad(wrong, tone(0.1f));
    ASSERT_FALSE(p.has_value()) << file;
    EXPECT_TRUE(p.error().message.starts_with(error_start)) << p.error().message;
  }
}

} // namespace
} // namespace vorma::inference
