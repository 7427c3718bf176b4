/*
 * Drives both preview decoders over fixture models with a synthetic tone and checks the steps
 * taken, the tokens of each step, the text and timings, and the state after a reset. A decoder is
 * built from a named pack, then stepped over an utterance with the window and hop it reports
 * itself. The parameterised cases pin down the window arithmetic at its edges, and the separate
 * tests cover skipped windows, warm-up, resets and errors. Expected token ids are those the
 * fixture packs yield, so changing a pack means changing them too.
 */
#include "vorma-inference/preview_stream.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

using testing::fixture_model;

// A 1 kHz sine of amplitude 0.3 sampled at 16 kHz, so one period is 16 samples.
std::vector<float> tone(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 16000.0));
  return out;
}

PreviewDecoder decoder_of(PreviewKind kind, std::string_view pack) {
  auto bundle = load_preview_bundle(kind, fixture_model(pack));
  EXPECT_TRUE(bundle) << bundle.error().message;
  // The bundle is a local that ends with this call, so the decoder must hold for itself whatever
  // it needs from it.
  return new_preview_stream(*bundle);
}

// Steps a lane takes over an utterance of `length` samples: windows at 0,
// hop, 2 hop, ... while a whole window fits. Returns the window starts and
// the tokens of each step.
struct Drained {
  std::vector<std::uint64_t> starts;
  std::vector<std::vector<std::uint32_t>> tokens;
};

Drained drain(PreviewDecoder& d, std::span<const float> utterance) {
  Drained out;
  auto [window, hop] = preview_window(d);
  // A tail shorter than a window is not decoded: 20319 EOU samples stop after the step at 5120,
  // because the next would need 10240 + 10080 = 20320.
  for (std::uint64_t pos = 0; pos + window <= utterance.size(); pos += hop) {
    auto step = process_chunk(d, utterance.subspan(pos, window), pos);
    EXPECT_TRUE(step) << step.error().message;
    // Stops at the first failed or skipped step, so starts and tokens stay the same length and
    // describe only steps that ran.
    if (!step || !*step) break;
    out.starts.push_back(pos);
    out.tokens.push_back(**step);
  }
  return out;
}

// One row of the table: what to load, the window and hop it must report, and the step starts
// expected for an utterance of the given number of samples.
struct WindowCase {
  std::string name;
  PreviewKind kind;
  std::string_view pack;
  std::uint64_t window, hop;
  std::size_t utterance;
  std::vector<std::uint64_t> starts;
};

class PreviewWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PreviewWindows, WindowHopAndStepStarts) {
  const auto& c = GetParam();
  auto d = decoder_of(c.kind, c.pack);
  auto w = preview_window(d);
  EXPECT_EQ(w.window, c.window);
  EXPECT_EQ(w.hop, c.hop);
  auto audio = tone(c.utterance);
  EXPECT_EQ(drain(d, audio).starts, c.starts);
}

// EOU lengths sit at the thresholds: one window needs 10080 samples, two need 15200 and three need
// 20320, and one sample less loses the last step. Nemotron windows do not overlap, so 8000 samples
// give three steps and leave 320 over.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewWindows,
    ::testing::Values(
        WindowCase{"eou_short", PreviewKind::Eou, "eou", 10080, 5120, 10079, {}},
        WindowCase{"eou_first", PreviewKind::Eou, "eou", 10080, 5120, 10080, {0}},
        WindowCase{"eou_second", PreviewKind::Eou, "eou", 10080, 5120, 15200, {0, 5120}},
        WindowCase{"eou_between", PreviewKind::Eou, "eou", 10080, 5120, 20319, {0, 5120}},
        WindowCase{"eou_third", PreviewKind::Eou, "eou", 10080, 5120, 20320, {0, 5120, 10240}},
        WindowCase{"nemotron_short", PreviewKind::Nemotron, "nemotron", 2560, 2560, 2559, {}},
        WindowCase{"nemotron_two", PreviewKind::Nemotron, "nemotron", 2560, 2560, 5120, {0, 2560}},
        WindowCase{"nemotron_three",
                   PreviewKind::Nemotron,
                   "nemotron",
                   2560,
                   2560,
                   8000,
                   {0, 2560, 5120}}),
    [](const auto& info) { return info.param.name; });

TEST(PreviewStream, EouStepsRaiseSamplesSeenAndSkipWindowsAlreadySeen) {
  auto d = decoder_of(PreviewKind::Eou, "eou");
  auto audio = tone(20320);
  auto drained = drain(d, audio);
  EXPECT_EQ(drained.tokens, (std::vector<std::vector<std::uint32_t>>{{1}, {2}, {3}}));
  // The last of the three windows starts at 10240 and ends at 10240 + 10080 = 20320, the whole
  // utterance.
  EXPECT_EQ(std::get<EouDecoder>(d).samples_seen, 20320u);
  EXPECT_EQ(preview_text(d), "the quick fox");
  EXPECT_EQ(preview_word_timings(d),
            (std::vector<WordTiming>{{"the", 310, 630}, {"quick", 630, 950}, {"fox", 950, 1270}}));
  EXPECT_EQ(preview_language(d), std::nullopt);

  // A window that ends inside what was seen would repeat tokens: nothing.
  auto again = process_chunk(d, std::span<const float>(audio).subspan(5120, 10080), 5120);
  // Two checks are needed to tell a skipped window from an error: the result succeeds, but the
  // optional inside it is empty. This window ends at 15200, below the 20320 already seen.
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(std::get<EouDecoder>(d).tokens.size(), 3u);
}

TEST(PreviewStream, EmptyWindowIsNothing) {
  for (auto [kind, pack] :
       {std::pair{PreviewKind::Eou, "eou"}, std::pair{PreviewKind::Nemotron, "nemotron"}}) {
    auto d = decoder_of(kind, pack);
    // Both kinds must answer with success and no value, which differs from a step that ran and
    // found no tokens.
    auto step = process_chunk(d, {}, 0);
    ASSERT_TRUE(step);
    EXPECT_FALSE(*step) << pack;
  }
}

TEST(PreviewStream, WarmupWindowOfZerosThenReset) {
  for (auto [kind, pack] :
       {std::pair{PreviewKind::Eou, "eou"}, std::pair{PreviewKind::Nemotron, "nemotron"}}) {
    auto d = decoder_of(kind, pack);
    std::vector<float> zeros(preview_window(d).window, 0.0f);
    auto step = process_chunk(d, zeros, 0);
    ASSERT_TRUE(step) << step.error().message;
    // Silence still counts as a step: the optional is filled and the token list in it is empty.
    ASSERT_TRUE(*step) << pack;
    EXPECT_TRUE((*step)->empty()) << pack;
    // Without this the EOU decoder would skip the next window, since the warm-up raised
    // samples_seen to 10080 and that window also ends there.
    reset_preview_stream(d);
    // The first real window after the reset gets the first token.
    auto first = process_chunk(d, tone(preview_window(d).window), 0);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (std::vector<std::uint32_t>{1})) << pack;
  }
}

TEST(PreviewStream, NemotronTextLanguageAndReset) {
  auto d = decoder_of(PreviewKind::Nemotron, "nemotron_multilingual");
  auto audio = tone(4 * 2560);
  auto drained = drain(d, audio);
  // Four chunks give four token ids but the text has two words, so the ids of a step cannot be
  // counted as words.
  EXPECT_EQ(drained.tokens, (std::vector<std::vector<std::uint32_t>>{{8}, {7}, {1}, {2}}));
  EXPECT_EQ(preview_text(d), "hallo welt");
  EXPECT_EQ(preview_language(d), "de");
  EXPECT_EQ(preview_word_timings(d).size(), 2u);

  reset_preview_stream(d);
  EXPECT_EQ(preview_text(d), "");
  EXPECT_EQ(preview_language(d), std::nullopt);
  EXPECT_TRUE(preview_word_timings(d).empty());
  const auto& nemotron = std::get<NemotronDecoder>(d);
  // Looks into the encoder state itself, because empty text alone would not show that the caches
  // were renewed; the initial cache_len of this pack is 1, not 0.
  EXPECT_EQ(nemotron.encoder_state.inputs.at("cache_len"), Tensor::i32({1}, {1}));
}

TEST(PreviewStream, EouResetForgetsSamplesSeen) {
  auto d = decoder_of(PreviewKind::Eou, "eou");
  auto audio = tone(10080);
  drain(d, audio);
  reset_preview_stream(d);
  EXPECT_EQ(std::get<EouDecoder>(d).samples_seen, 0u);
  EXPECT_EQ(preview_text(d), "");
  // The same window is new again after a reset.
  auto step = process_chunk(d, audio, 0);
  // Had samples_seen stayed at 10080, this step would succeed without a value.
  ASSERT_TRUE(step && *step);
  EXPECT_EQ(**step, (std::vector<std::uint32_t>{1}));
}

TEST(PreviewStream, StepErrorsPassThrough) {
  auto bundle = load_preview_bundle(PreviewKind::Eou, fixture_model("eou"));
  ASSERT_TRUE(bundle) << bundle.error().message;
  auto nemotron = load_nemotron_preview(fixture_model("nemotron"));
  ASSERT_TRUE(nemotron) << nemotron.error().message;
  // Swaps in an encoder with another input shape, so that building the decoder works and the
  // failure appears only when a step runs the model.
  std::get<EouBundle>(*bundle).streaming_encoder = nemotron->encoder;
  auto d = new_preview_stream(*bundle);
  auto step = process_chunk(d, tone(10080), 0);
  ASSERT_FALSE(step);
  // The Nemotron encoder takes a fixed 20-frame mel, not the EOU window's 64.
  EXPECT_TRUE(step.error().message.starts_with("prediction failed: ")) << step.error().message;
  // The error returns from process_chunk before samples_seen is raised, so the failed audio does
  // not count as seen.
  EXPECT_EQ(std::get<EouDecoder>(d).samples_seen, 0u);
}

} // namespace
} // namespace vorma::inference
