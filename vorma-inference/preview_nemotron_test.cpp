/*
 * Runs the Nemotron decoder over two fixture packs, a plain and a multilingual one, and checks
 * tokens, text, timings and the state carried from chunk to chunk. The fixture picks its token by
 * the cache counter, so the expected ids show directly whether the caches were fed back, reset or
 * left alone. Chunks within a test therefore build on one another and their order matters. One
 * test needs no model and checks the initial state from a config made by hand.
 */
#include "vorma-inference/preview_nemotron.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

using testing::fixture_model;

// The fixture packs: a chunk is 16 mel frames (2560 samples); each chunk with
// energy emits the next token of the pack's table (MODELS.md).
constexpr std::size_t kChunk = 2560;

std::vector<float> tone(std::size_t samples) {
  // A steady 1000 Hz sine at 16 kHz; its energy is what makes the fixture emit a token.
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 16000.0));
  return out;
}

NemotronBundle bundle_of(std::string_view pack) {
  auto bundle = load_nemotron_preview(fixture_model(pack));
  EXPECT_TRUE(bundle) << bundle.error().message;
  return *bundle;
}

std::vector<std::uint32_t> feed(NemotronDecoder& d, std::span<const float> samples) {
  // A failed chunk is reported with its message and gives an empty list, so the comparison in the
  // calling test fails as well.
  auto tokens = nemotron_stream_chunk(d, samples);
  EXPECT_TRUE(tokens) << tokens.error().message;
  return tokens ? *tokens : std::vector<std::uint32_t>{};
}

std::vector<float> f32_of(const NamedTensors& map, std::string_view name) {
  auto it = map.find(name);
  // An unknown name gives an empty list, which then fails the comparison.
  if (it == map.end()) return {};
  return {it->second.f32_values().begin(), it->second.f32_values().end()};
}

// In the fixtures this works as a chunk counter: it starts at 1 and goes up by one with each
// chunk, silent or not.
std::int32_t cache_len(const NemotronDecoder& d) {
  return d.encoder_state.inputs.at("cache_len").i32_values().front();
}

TEST(NemotronInitialState, ZeroCachesAndTheirOutputNames) {
  NemotronConfig config;
  config.cache_channel_shape = {2, 1, 3};
  config.cache_time_shape = {2, 1, 2};
  auto state = nemotron_initial_state(config);
  EXPECT_EQ(state.inputs.at("cache_channel"), Tensor::zeros_f32({2, 1, 3}));
  EXPECT_EQ(state.inputs.at("cache_time"), Tensor::zeros_f32({2, 1, 2}));
  EXPECT_EQ(state.inputs.at("cache_len"), Tensor::i32({1}, {1}));
  EXPECT_EQ(*state.names, (StateNamePairs{{"cache_channel_out", "cache_channel"},
                                          {"cache_time_out", "cache_time"},
                                          {"cache_len_out", "cache_len"}}));

  // Layers 2 and hidden size 3 differ on purpose from the batch axis of 1, so a swapped axis in
  // [2, 1, 3] would show.
  config.decoder_layers = 2;
  config.decoder_hidden = 3;
  config.blank_idx = 9;
  auto decoder = nemotron_cache_tensors(config);
  EXPECT_EQ(decoder.states_1, Tensor::zeros_f32({2, 1, 3}));
  EXPECT_EQ(decoder.states_2, Tensor::zeros_f32({2, 1, 3}));
  EXPECT_EQ(decoder.previous_token, 9);
  // The product of no dimensions is 1, so an empty shape still holds one value.
  EXPECT_EQ(zeros_tensor({}).element_count(), 1u);
}

TEST(NemotronStream, CachesOutputsFeedTheNextChunk) {
  auto d = new_nemotron_stream(bundle_of("nemotron"));
  auto audio = tone(kChunk);
  // The token table is indexed by the cache counter: without the cache
  // carried, every chunk would propose the first token again.
  EXPECT_EQ(feed(d, audio), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(feed(d, audio), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(feed(d, audio), (std::vector<std::uint32_t>{2}));
  // Started at 1 and moved by three chunks.
  EXPECT_EQ(cache_len(d), 4);
  EXPECT_EQ(f32_of(d.encoder_state.inputs, "cache_channel"), std::vector<float>(8, 3.0f));
  EXPECT_GT(f32_of(d.encoder_state.inputs, "cache_time").front(), 0.0f);
  // The last pre_encode_cache mel frames are kept as the next chunk's context.
  ASSERT_EQ(d.mel_context.shape(), (std::vector<std::int64_t>{1, 8, 4}));
  EXPECT_GT(d.mel_context.f32_values().front(), 0.0f);
  // The decoder state moved once per emitted token.
  EXPECT_EQ(d.decoder_state.states_1, Tensor::f32({1, 1, 4}, std::vector<float>(4, 3.0f)));
  // The last emitted id, which the next decision gets as its target.
  EXPECT_EQ(d.decoder_state.previous_token, 2);
  EXPECT_EQ(nemotron_text(d), "hello, world");
}

TEST(NemotronStream, SilentChunkEmitsNothingButMovesTheCaches) {
  auto d = new_nemotron_stream(bundle_of("nemotron"));
  EXPECT_TRUE(feed(d, std::vector<float>(kChunk, 0.0f)).empty());
  EXPECT_EQ(cache_len(d), 2);
  // The silent chunk used up the first place in the token table, so the first tone brings the
  // second token, 3, and not 1.
  EXPECT_EQ(feed(d, tone(kChunk)), (std::vector<std::uint32_t>{3}));
}

TEST(NemotronStream, ShortAndLongInputs) {
  auto d = new_nemotron_stream(bundle_of("nemotron"));
  // A short last piece is padded to a whole chunk.
  EXPECT_EQ(feed(d, tone(1000)), (std::vector<std::uint32_t>{1}));
  // Two chunks at once are decoded one after the other.
  EXPECT_EQ(feed(d, tone(2 * kChunk)), (std::vector<std::uint32_t>{3, 2}));
  // Three chunks in all, one padded and two full, at 2 encoder frames each.
  EXPECT_EQ(d.frames_decoded, 6u);
  EXPECT_EQ(nemotron_chunk_samples(d), kChunk);
}

TEST(NemotronStream, WordTimingsFromEncoderFrames) {
  auto d = new_nemotron_stream(bundle_of("nemotron"));
  // The words come from five tokens, one a chunk. The comma at 160 ms joins "hello", so that word
  // runs until "world" starts at frame 4, or 320 ms. The full stop joins "again", which ends with
  // the audio at 10 x 80 = 800 ms.
  feed(d, tone(5 * kChunk));
  EXPECT_EQ(nemotron_text(d), "hello, world again.");
  // Two 80 ms frames per chunk; each chunk's token sits on its first frame.
  EXPECT_EQ(
      nemotron_word_timings(d),
      (std::vector<WordTiming>{{"hello,", 0, 320}, {"world", 320, 480}, {"again.", 480, 800}}));
}

TEST(NemotronStream, LanguageTagsSetTheLanguageAndStayOutOfTheText) {
  auto d = new_nemotron_stream(bundle_of("nemotron_multilingual"));
  auto audio = tone(kChunk);
  EXPECT_EQ(feed(d, audio), (std::vector<std::uint32_t>{8})); // the prompt
  // A prompt token is recorded like any other but says nothing about the language.
  EXPECT_EQ(d.language, std::nullopt);
  EXPECT_EQ(feed(d, audio), (std::vector<std::uint32_t>{7})); // <|de|>
  EXPECT_EQ(d.language, "de");
  feed(d, audio);
  feed(d, audio);
  EXPECT_EQ(d.tokens, (std::vector<std::uint32_t>{8, 7, 1, 2}));
  EXPECT_EQ(nemotron_text(d), "hallo welt");
  auto words = nemotron_word_timings(d);
  ASSERT_EQ(words.size(), 2u);
  // Prompt and tag are left out of the words, yet their two chunks still count as time: "hallo" is
  // on frame 4, so it starts at 320 ms.
  EXPECT_EQ(words[0], (WordTiming{"hallo", 320, 480}));
}

TEST(NemotronStream, ResetZeroesCachesAndClearsTokensAndLanguage) {
  auto d = new_nemotron_stream(bundle_of("nemotron_multilingual"));
  // Three chunks give the prompt, the tag and one word, so tokens, language and caches all have
  // something to clear.
  feed(d, tone(3 * kChunk));
  ASSERT_EQ(d.language, "de");
  nemotron_reset(d);
  EXPECT_EQ(cache_len(d), 1);
  EXPECT_EQ(f32_of(d.encoder_state.inputs, "cache_channel"), std::vector<float>(6, 0.0f));
  EXPECT_EQ(f32_of(d.encoder_state.inputs, "cache_time"), std::vector<float>(4, 0.0f));
  EXPECT_EQ(d.decoder_state.states_1, Tensor::zeros_f32({2, 1, 4}));
  // The blank id of this pack, as in a new decoder.
  EXPECT_EQ(d.decoder_state.previous_token, 9);
  EXPECT_EQ(d.mel_context, Tensor::zeros_f32({1, 8, 4}));
  EXPECT_TRUE(d.tokens.empty());
  EXPECT_EQ(d.language, std::nullopt);
  EXPECT_EQ(nemotron_text(d), "");
  // The sequence starts over.
  EXPECT_EQ(feed(d, tone(kChunk)), (std::vector<std::uint32_t>{8}));
}

TEST(NemotronStream, AFailedStepLeavesTheDecoderWhereItWas) {
  auto bundle = bundle_of("nemotron");
  auto eou = load_preview_bundle(PreviewKind::Eou, fixture_model("eou"));
  ASSERT_TRUE(eou) << eou.error().message;
  // A decoder-joint with other tensor names fails on its first run, after
  // the encoder already produced new caches.
  bundle.decoder_joint = std::get<EouBundle>(*eou).joint;
  auto d = new_nemotron_stream(bundle);
  // Called directly and not through feed, which would report the expected error as a test failure.
  auto step = nemotron_stream_chunk(d, tone(kChunk));
  ASSERT_FALSE(step);
  EXPECT_TRUE(step.error().message.starts_with("invalid input: ")) << step.error().message;
  // Still the initial value, although the encoder had run: its new caches stayed in the working
  // copy.
  EXPECT_EQ(cache_len(d), 1);
  EXPECT_EQ(d.mel_context, Tensor::zeros_f32({1, 8, 4}));
  EXPECT_EQ(d.frames_decoded, 0u);
  // The same failure through nemotron_decode gives no transcript in place of an error.
  EXPECT_FALSE(nemotron_decode(d, tone(kChunk)));
}

TEST(NemotronDecode, WholeAudioFromAFreshStart) {
  auto d = new_nemotron_stream(bundle_of("nemotron_multilingual"));
  feed(d, tone(kChunk)); // left over from earlier use
  // The second run must match the first, so nothing of the leftover chunk or of the run before may
  // reach the result.
  for (int run = 0; run < 2; ++run) {
    auto transcript = nemotron_decode(d, tone(4 * kChunk));
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->text, "hallo welt");
    EXPECT_EQ(transcript->token_ids, (std::vector<std::uint32_t>{1, 2}));
    // Prompt and tag took frames 0 and 2. The indices keep the place in the stream and are not
    // renumbered after filtering.
    EXPECT_EQ(transcript->token_frame_indices, (std::vector<std::uint64_t>{4, 6}));
    ASSERT_TRUE(transcript->word_timings);
    // Four chunks are 8 frames, so the audio and the last word end at 640 ms.
    EXPECT_EQ(transcript->word_timings->back(), (WordTiming{"welt", 480, 640}));
    EXPECT_EQ(d.language, "de");
  }
}

TEST(NemotronLanguageTag, StripsTheMarks) {
  EXPECT_EQ(language_of_tag("<|en|>"), "en");
  EXPECT_EQ(language_of_tag("<de>"), "de");
  // The hyphen and the letter case are kept.
  EXPECT_EQ(language_of_tag("<|pt-BR|>"), "pt-BR");
}

} // namespace
} // namespace vorma::inference
