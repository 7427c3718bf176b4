/*
 * Checks the rate conversion from outside, by pushing synthetic audio through a stage and looking
 * at counts, lengths and positions. The parameterised cases pin the chunk size and the moment a
 * chunk is consumed, and the rest cover the flushed length, timing, the pass-through at 16 kHz and
 * the refusal of a zero rate. Expected lengths come from a separate ceiling formula, so the stage
 * is not compared with its own arithmetic.
 */
#include "app/engine/import/resample_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vorma::app::engine {
namespace {

// Plain 64-bit arithmetic is enough for the few seconds of audio used here; one frame at 48000 Hz
// still counts as one output frame.
std::uint64_t ceil_16k(std::uint64_t frames, std::uint32_t rate) {
  return (frames * 16000 + rate - 1) / rate;
}

// A 300 Hz sine at half amplitude.
std::vector<float> tone(std::size_t frames, std::uint32_t rate) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300.0 * i / rate));
  return out;
}

struct ChunkCase {
  std::uint32_t rate;
  std::size_t chunk;
};

class ResampleChunks : public ::testing::TestWithParam<ChunkCase> {};

// Output appears exactly when a whole chunk of input is there.
TEST_P(ResampleChunks, TakesWholeChunksOfQuarterSecond) {
  const auto [rate, chunk] = GetParam();
  EXPECT_EQ(ResampleStage::chunk_length_for(rate), chunk);
  auto stage = ResampleStage::create(rate);
  ASSERT_TRUE(stage) << stage.error().message;
  ASSERT_TRUE(stage->resamples());
  EXPECT_EQ(stage->chunk_length(), chunk);

  const auto input = tone(chunk * 3, rate);
  std::vector<float> block;
  // One frame short of a chunk must stay buffered and produce nothing; the single frame pushed
  // next completes it.
  stage->push(std::span(input).first(chunk - 1), block);
  EXPECT_EQ(stage->buffered_frames(), chunk - 1);
  EXPECT_EQ(stage->output_frames_emitted(), 0u);
  stage->push(std::span(input).subspan(chunk - 1, 1), block);
  EXPECT_EQ(stage->buffered_frames(), 0u);
  // Two chunks in one push must both be consumed by the same call.
  stage->push(std::span(input).subspan(chunk, chunk * 2), block);
  EXPECT_EQ(stage->buffered_frames(), 0u);
  EXPECT_EQ(stage->input_frames_total(), chunk * 3);
  EXPECT_EQ(block.size(), stage->output_frames_emitted());
  // At very low rates the resampler holds back more than three chunks' output.
  if (rate >= 8000) {
    EXPECT_GT(block.size(), 0u);
  }
}

// 22050 Hz covers rounding up from 5512.5, and 200 and 100 Hz fall under the 64-frame minimum.
INSTANTIATE_TEST_SUITE_P(ResampleStage, ResampleChunks,
                         ::testing::Values(ChunkCase{48000, 12000}, ChunkCase{44100, 11025},
                                           ChunkCase{22050, 5513}, ChunkCase{8000, 2000},
                                           ChunkCase{200, 64}, ChunkCase{100, 64}));

// After the flush exactly ceil(n × 16000 / rate) frames have been handed on,
// whatever n is relative to the chunk.
TEST(ResampleStage, FlushGivesTheExactLength) {
  for (const std::uint32_t rate : {48000u, 44100u, 22050u, 8000u, 200u}) {
    // The lengths run from a single frame, through one below the smallest chunk, to three seconds
    // plus 17 frames, which ends inside a chunk.
    for (const std::size_t frames :
         {std::size_t{1}, std::size_t{63}, std::size_t{4999}, std::size_t{rate} * 3 + 17}) {
      auto stage = ResampleStage::create(rate);
      ASSERT_TRUE(stage);
      const auto input = tone(frames, rate);
      std::vector<float> all;
      // Uneven pushes, as packets come.
      for (std::size_t at = 0; at < frames;) {
        // Sizes vary between 1 and 3001 frames, starting 1, 8, 64, 512; the added 1 guarantees
        // progress and min stops at the end of the input.
        const std::size_t n = std::min<std::size_t>(frames - at, 1 + (at * 7) % 3001);
        stage->push(std::span(input).subspan(at, n), all);
        at += n;
      }
      std::vector<float> last;
      stage->flush(last);
      all.insert(all.end(), last.begin(), last.end());
      EXPECT_EQ(all.size(), ceil_16k(frames, rate)) << rate << " Hz, " << frames << " frames";
      EXPECT_EQ(stage->output_frames_emitted(), all.size());
    }
  }
}

// The resampler's delay neither shifts nor lengthens the audio: a click at
// input time t comes out at t.
TEST(ResampleStage, KeepsTheAudioInPlace) {
  for (const std::uint32_t rate : {48000u, 44100u, 8000u}) {
    auto stage = ResampleStage::create(rate);
    ASSERT_TRUE(stage);
    std::vector<float> input(rate * 2, 0.0f);
    // At 48000 Hz this is 24000 + 4800 = 28800, which is 0.6 s and so frame 9600 at 16 kHz.
    const std::size_t click = rate / 2 + rate / 10; // 0.6 s
    input[click] = 1.0f;
    std::vector<float> out;
    stage->push(input, out);
    stage->flush(out);
    ASSERT_EQ(out.size(), 32000u);
    // The largest magnitude is sought because the filter spreads the click into a pulse with
    // negative lobes; one frame of tolerance allows for rounding.
    const auto peak = std::max_element(
        out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_NEAR(static_cast<double>(peak - out.begin()), 9600.0, 1.0) << rate << " Hz";
  }
}

TEST(ResampleStage, SixteenKilohertzPassesThrough) {
  auto stage = ResampleStage::create(16000);
  ASSERT_TRUE(stage);
  EXPECT_FALSE(stage->resamples());
  const auto input = tone(777, 16000);
  std::vector<float> block;
  stage->push(input, block);
  EXPECT_EQ(block, input);
  std::vector<float> last;
  stage->flush(last);
  // Nothing was held back, so the flush has nothing to add and the count stays at what push
  // copied.
  EXPECT_TRUE(last.empty());
  EXPECT_EQ(stage->output_frames_emitted(), 777u);
}

TEST(ResampleStage, RefusesRateZero) {
  auto stage = ResampleStage::create(0);
  ASSERT_FALSE(stage);
  EXPECT_FALSE(stage.error().message.empty());
}

} // namespace
} // namespace vorma::app::engine
