/*
 * Exercises the EOU streaming decoder end to end on the fixture pack. The tests build a fresh
 * decoder, push tone or silence windows through it and compare both the returned tokens and the
 * state carried between windows: encoder caches, recurrent states, previous token and token times.
 * Windows have to be given in stream order, since the token proposed next depends on the caches
 * left by the one before. The last tests check that a reset, and a step that fails midway, leave
 * the decoder in its starting state.
 */
#include "vorma-inference/preview_eou.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

using testing::fixture_model;

// The fixture EOU pack proposes, per window with energy in its last 5120
// samples, the next of "▁the", "▁quick", "▁fox", "<EOU>" (MODELS.md).
std::vector<float> tone(std::size_t samples) {
  // A 1000 Hz sine at 16 kHz, so 16 samples a period, with a peak of 0.3: enough energy for the
  // fixture to propose a token.
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 16000.0));
  return out;
}

EouBundle eou_bundle() {
  auto bundle = load_preview_bundle(PreviewKind::Eou, fixture_model("eou"));
  EXPECT_TRUE(bundle) << bundle.error().message;
  return std::get<EouBundle>(*bundle);
}

std::vector<std::uint32_t> step(EouDecoder& d, std::span<const float> window,
                                std::uint64_t offset) {
  // EXPECT is used because ASSERT cannot return from a function with a result. A failed step is
  // reported with its message and yields an empty list, so the test carries on.
  auto tokens = eou_stream_chunk(d, window, offset);
  EXPECT_TRUE(tokens) << tokens.error().message;
  return tokens ? *tokens : std::vector<std::uint32_t>{};
}

TEST(EouStream, FreshDecoderHasZeroCachesInTheDeclaredShapes) {
  auto d = new_eou_stream(eou_bundle());
  // The channel cache declares a free batch axis, taken as 1.
  EXPECT_EQ(d.encoder_cache.at("cache_channel"), Tensor::zeros_f32({1, 2, 3}));
  EXPECT_EQ(d.encoder_cache.at("cache_time"), Tensor::zeros_f32({1, 2, 2}));
  EXPECT_EQ(d.encoder_cache.at("cache_len"), Tensor::i32({1}, {0}));
  EXPECT_EQ(d.states_1, Tensor::zeros_f32({1, 1, 4}));
  EXPECT_EQ(d.blank_id, 5);
  // The blank id doubles as the start symbol, as no token has been emitted yet.
  EXPECT_EQ(d.previous_token, 5);
  EXPECT_EQ(d.mel->config().mel_bins, 128u);
}

TEST(EouStream, SlidingWindowsCarryTheCachesAndKeepTheTokens) {
  auto d = new_eou_stream(eou_bundle());
  // Room for four windows: the last starts at 3 x 5120 = 15360 and ends at 15360 + 10080 = 25440.
  auto audio = tone(25440);
  auto window = [&](std::size_t start) {
    return std::span<const float>(audio).subspan(start, kEouWindowSamples);
  };
  EXPECT_EQ(step(d, window(0), 0), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(step(d, window(5120), 5120), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(d.encoder_cache.at("cache_len"), Tensor::i32({1}, {2}));
  EXPECT_EQ(d.encoder_cache.at("cache_channel"),
            Tensor::f32({1, 2, 3}, std::vector<float>(6, 2.0f)));
  EXPECT_EQ(step(d, window(10240), 10240), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(step(d, window(15360), 15360), (std::vector<std::uint32_t>{4})); // <EOU>
  EXPECT_EQ(d.tokens, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(eou_text(d), "the quick fox");
  // Each token sits on the first frame of its window's last 5120 samples.
  EXPECT_EQ(d.token_times_ms, (std::vector<std::uint64_t>{310, 630, 950, 1270}));
  EXPECT_EQ(d.states_1, Tensor::f32({1, 1, 4}, std::vector<float>(4, 5.0f))); // 1 + 4 tokens
}

TEST(EouStream, SilentWindowProposesBlank) {
  auto d = new_eou_stream(eou_bundle());
  std::vector<float> silence(kEouWindowSamples, 0.0f);
  EXPECT_TRUE(step(d, silence, 0).empty());
  // The caches move on although nothing was emitted, because the encoder ran on the silence too.
  EXPECT_EQ(d.encoder_cache.at("cache_len"), Tensor::i32({1}, {1}));
  EXPECT_EQ(eou_text(d), "");
}

TEST(EouStream, WordTimingsEndAtTheAudioSeen) {
  auto d = new_eou_stream(eou_bundle());
  auto audio = tone(20320);
  step(d, std::span<const float>(audio).subspan(0, kEouWindowSamples), 0);
  step(d, std::span<const float>(audio).subspan(5120, kEouWindowSamples), 5120);
  // The second window ends at 5120 + 10080 = 15200 samples, or 950 ms. That closes the last word,
  // while "the" ends where "quick" begins, at 630.
  d.samples_seen = 15200;
  EXPECT_EQ(eou_word_timings(d), (std::vector<WordTiming>{{"the", 310, 630}, {"quick", 630, 950}}));
}

TEST(EouStream, ResetClearsEverything) {
  auto d = new_eou_stream(eou_bundle());
  step(d, tone(kEouWindowSamples), 0);
  d.samples_seen = 10080;
  // 4960 is the window less the hop, the amount of context carried between hops.
  d.context.assign(4960, 0.5f);
  d.consumed = 5120;
  eou_reset(d);
  EXPECT_EQ(d.encoder_cache.at("cache_len"), Tensor::i32({1}, {0}));
  EXPECT_EQ(d.encoder_cache.at("cache_channel"), Tensor::zeros_f32({1, 2, 3}));
  EXPECT_EQ(d.states_1, Tensor::zeros_f32({1, 1, 4}));
  EXPECT_EQ(d.previous_token, d.blank_id);
  EXPECT_FALSE(d.decoder_output);
  EXPECT_TRUE(d.tokens.empty());
  EXPECT_TRUE(d.token_times_ms.empty());
  EXPECT_EQ(d.samples_seen, 0u);
  EXPECT_TRUE(d.context.empty());
  EXPECT_EQ(d.consumed, 0u);
  // Token 1 again, not 2: the caches really restarted the sequence.
  EXPECT_EQ(step(d, tone(kEouWindowSamples), 0), (std::vector<std::uint32_t>{1}));
}

TEST(EouStream, AFailedStepLeavesTheDecoderWhereItWas) {
  auto bundle = eou_bundle();
  auto nemotron = load_nemotron_preview(fixture_model("nemotron"));
  ASSERT_TRUE(nemotron) << nemotron.error().message;
  bundle.joint = nemotron->decoder_joint; // other tensor names: fails after the encoder ran
  auto d = new_eou_stream(bundle);
  auto result = eou_stream_chunk(d, tone(kEouWindowSamples), 0);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("invalid input: ")) << result.error().message;
  // The encoder had already produced new caches by the time the joint failed, so a zero here shows
  // they were dropped and not half committed.
  EXPECT_EQ(d.encoder_cache.at("cache_len"), Tensor::i32({1}, {0}));
  EXPECT_EQ(d.states_1, Tensor::zeros_f32({1, 1, 4}));
  EXPECT_TRUE(d.tokens.empty());
}

} // namespace
} // namespace vorma::inference
