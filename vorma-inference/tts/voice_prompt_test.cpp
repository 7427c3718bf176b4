/*
 * Checks the frame allowance formula and the reading of a voice file, both its refusals and its
 * successes. The reading tests write a voice into a fresh pack, pass the limits as a TtsMetadata
 * value held in memory, and compare the error text or the returned prompt. Because those limits
 * are separate from the pack's own metadata file, a case can change them without touching the
 * disk. Offsets 716 and 717 against 1000 slots mark the two sides of the rule that a whole chunk
 * must still fit after the prompt.
 */
#include "vorma-inference/tts/voice_prompt.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vorma-inference/tts/testing/pack_fixture.h"

namespace vorma::inference::tts {
namespace {

using testing::f16_tensor;
using testing::f32_tensor;
using testing::i32_tensor;
using testing::i64_tensor;
using testing::PackFixture;
using testing::voice_tensors;

// Converting a double outside the range of uint32 is undefined behaviour, so the clamps matter as
// much as the formula. Zero and negative rates land on 0, huge and infinite ones on the maximum,
// and NaN, which fails every comparison, on 0.
TEST(FrameAllowance, ThirdOfASecondPerTokenPlusTwoSecondsClampedToU32) {
  struct Case {
    double tokens;
    double frame_rate;
    std::uint32_t frames;
  };
  const Case cases[] = {
      {50, 12.5, 234}, // ceil(18.67 x 12.5)
      {30, 12.5, 150}, // exactly 150: no rounding up
      {0, 12.5, 25},
      {50, 0.0, 0},
      {50, -12.5, 0},
      {50, 1e12, 4294967295u},
      {50, std::numeric_limits<double>::infinity(), 4294967295u},
      {50, std::nan(""), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_allowance(c.tokens, c.frame_rate), c.frames)
        << c.tokens << " tokens at " << c.frame_rate;
}

// The fixture pack's figures: 2 layers, 300 cache slots, 50-token chunks at
// 12.5 frames a second.
TtsMetadata fixture_figures() {
  // With the fixture's offset of 8 these figures need 8 + 50 + 234 = 292 of the 300 slots, so an
  // unchanged voice passes and each case has to cause its own failure.
  TtsMetadata metadata;
  metadata.flowlm_layers = 2;
  metadata.flowlm_cache_len = 300;
  metadata.max_tokens_per_chunk = 50;
  metadata.frame_rate = 12.5;
  metadata.transformer_dim = 1024;
  return metadata;
}

// Continues past the text just inserted, so a path is never searched again for the placeholder. An
// empty pattern would match without end.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One refused read. The setup may change the voice files, the limits, or both, and may be left
// empty when the voice name alone causes the failure.
struct FailureCase {
  std::string title;
  // The metadata comes by reference, so changes reach the later read_voice_prompts call; they are
  // not written to the pack.
  std::function<void(const PackFixture&, TtsMetadata&)> setup;
  std::string voice;
  // "{file}" stands for the voice file's path.
  std::string display;
};

TEST(ReadVoicePrompts, EveryRefusalGivesItsMessage) {
  // Turns a list of tensors into a setup that overwrites the ash voice. The inner lambda copies
  // the list because it runs later, when the outer parameter is gone.
  const auto voice = [](std::vector<testing::SafetensorEntry> tensors) {
    return [tensors](const PackFixture& pack, TtsMetadata&) { pack.write_voice("ash", tensors); };
  };
  const std::vector<float> cache_8(2 * 2 * 8 * 1024, 0.1f);
  // In the case with an empty axis, the wanted count is 2^40 x 2 x 2^40 x 1024 = 2^91. That is 0
  // modulo 2^64, so a 64-bit product would agree with the tensor's 0 values and let the file
  // through.
  const FailureCase cases[] = {
      {"no file", {}, "rowan", "model load failed: read {file}: No such file or directory"},
      {"not a safetensors file",
       [](const PackFixture& pack, TtsMetadata&) {
         // Four bytes cannot even hold the eight-byte header length that opens a safetensors file.
         // The explicit length fixes the size of the string.
         pack.write_file("voices/ash.safetensors", std::string("\xff\xff\xff\xff", 4));
       },
       "ash", "model load failed: {file}: model load failed: "},
      {"no cache", voice({i64_tensor("offset", {1}, {8})}), "ash",
       "model load failed: {file}: model load failed: tensor cache: no tensor named `cache`"},
      {"cache in F16",
       voice({f16_tensor("cache", {2, 2, 1, 1, 1, 4}, std::vector<float>(16, 0.1f)),
              i64_tensor("offset", {1}, {1})}),
       "ash", "model load failed: {file}: model load failed: tensor cache: F16, want F32"},
      {"no offset", voice({f32_tensor("cache", {2, 2, 1, 8, 16, 64}, cache_8)}), "ash",
       "model load failed: {file}: model load failed: tensor offset: no tensor named `offset`"},
      {"offset in I32",
       voice({f32_tensor("cache", {2, 2, 1, 8, 16, 64}, cache_8), i32_tensor("offset", {1}, {8})}),
       "ash", "model load failed: {file}: model load failed: tensor offset: I32, want I64"},
      {"offset empty",
       voice({f32_tensor("cache", {2, 2, 1, 8, 16, 64}, cache_8), i64_tensor("offset", {0}, {})}),
       "ash", "model load failed: {file}: model load failed: voice offset empty"},
      {"five axes, axis 3 matching",
       voice({f32_tensor("cache", {2, 2, 1, 8, 2048}, cache_8), i64_tensor("offset", {1}, {8})}),
       "ash",
       "model load failed: {file}: model load failed: voice cache shape [2, 2, 1, 8, 2048] "
       "inconsistent with offset 8"},
      {"axis 3 not the offset",
       voice({f32_tensor("cache", {2, 2, 1, 8, 16, 64}, cache_8), i64_tensor("offset", {1}, {9})}),
       "ash",
       "model load failed: {file}: model load failed: voice cache shape [2, 2, 1, 8, 16, 64] "
       "inconsistent with offset 9"},
      {"negative offset",
       voice({f32_tensor("cache", {2, 2, 1, 0, 16, 64}, {}), i64_tensor("offset", {1}, {-8})}),
       "ash",
       "model load failed: {file}: model load failed: voice cache shape [2, 2, 1, 0, 16, 64] "
       "inconsistent with offset -8"},
      // Other axes narrower than 1024 values a position: copying offset x 1024
      // values a plane would read past the prompt.
      {"too few values a position",
       voice({f32_tensor("cache", {2, 2, 1, 8, 16, 32}, std::vector<float>(16384, 0.1f)),
              i64_tensor("offset", {1}, {8})}),
       "ash",
       "model load failed: {file}: model load failed: voice cache holds 16384 values, want 32768"},
      {"empty axis beside huge ones",
       voice({f32_tensor("cache", {1ull << 40, 2, 0, 1ull << 40, 16, 64}, {}),
              i64_tensor("offset", {1}, {std::int64_t{1} << 40})}),
       "ash",
       "model load failed: {file}: model load failed: voice cache holds 0 values, want "
       "2475880078570760549798248448"},
      {"axis 0 of 5 with 6 layers",
       [](const PackFixture& pack, TtsMetadata& metadata) {
         // The file is consistent in itself, with five layers in both shape and data, so it
         // parses; only the comparison with the metadata refuses it, and that message carries no
         // path.
         metadata.flowlm_layers = 6;
         pack.write_voice("ash", voice_tensors(5, 8));
       },
       "ash", "model load failed: voice ash has 5 layers, want 6"},
      {"offset 717 leaves no room for a chunk",
       [](const PackFixture& pack, TtsMetadata& metadata) {
         // 717 + 50 tokens + 234 frames is 1001, one slot more than the cache has.
         metadata.flowlm_cache_len = 1000;
         pack.write_voice("long", voice_tensors(2, 717));
       },
       "long",
       "model load failed: voice prompt of 717 leaves a 50-token chunk needing 1001 of 1000 "
       "cache slots"},
      // 64-bit wrapping would make the need 233 and let the prompt pass.
      {"a chunk limit that wraps the need",
       [](const PackFixture&, TtsMetadata& metadata) {
         metadata.max_tokens_per_chunk = std::numeric_limits<std::uint64_t>::max();
         // A rate of 0 makes the frame allowance 0, so the need is exactly 8 +
         // 18446744073709551615. Modulo 2^64 that is 7, which would fit easily in 300 slots.
         metadata.frame_rate = 0.0;
       },
       "ash",
       "model load failed: voice prompt of 8 leaves a 18446744073709551615-token chunk needing "
       "18446744073709551623 of 300 cache slots"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.title);
    PackFixture pack;
    // Rebuilt for every case, so one case's limits cannot leak into the next.
    TtsMetadata metadata = fixture_figures();
    if (c.setup) c.setup(pack, metadata);
    auto prompt = read_voice_prompts(pack.dir(), c.voice, metadata);
    ASSERT_FALSE(prompt.has_value());
    EXPECT_EQ(prompt.error().kind, InferenceErrorKind::ModelLoad);
    const std::string want = replace_all(c.display, "{file}", pack.voice_file(c.voice).string());
    if (c.title == "not a safetensors file") // the reader's own reason follows
      EXPECT_TRUE(prompt.error().display().starts_with(want)) << prompt.error().display();
    else
      EXPECT_EQ(prompt.error().display(), want);
  }
}

TEST(ReadVoicePrompts, RefusesNamesThatAreNotPlainFileNames) {
  PackFixture pack;
  // Files the names below would reach if they were joined into the path.
  std::filesystem::copy_file(pack.voice_file("ash"), pack.file("ash.safetensors"));
  // The file placed in this folder makes sub/ash a name that would really load if separators were
  // let through, so the refusal must come from the name check.
  std::filesystem::create_directories(pack.file("voices/sub"));
  std::filesystem::copy_file(pack.voice_file("ash"), pack.file("voices/sub/ash.safetensors"));
  // The explicit length keeps the NUL and the x after it; a plain literal would stop at ash and
  // name a good voice. The absolute name matters because joining an absolute path discards the
  // pack's folder.
  const std::string names[] = {"",        ".",        "..",       "../ash",
                               "sub/ash", "sub\\ash", "/abs/ash", std::string("ash\0x", 5)};
  for (const std::string& name : names) {
    auto prompt = read_voice_prompts(pack.dir(), name, fixture_figures());
    ASSERT_FALSE(prompt.has_value()) << name;
    EXPECT_EQ(prompt.error().display(),
              "model load failed: voice name " + name + " is not a file name");
  }
}

TEST(ReadVoicePrompts, ReadsTheNamedVoice) {
  struct Case {
    std::string title;
    std::function<void(const PackFixture&, TtsMetadata&)> setup;
    std::string voice;
    std::int64_t offset;
    float first_value;
  };
  const Case cases[] = {
      {"the fixture's ash", {}, "ash", 8, 0.1f},
      {"the fixture's birch", {}, "birch", 8, 0.3f},
      {"offset 716 just fits",
       [](const PackFixture& pack, TtsMetadata& metadata) {
         // 716 + 50 + 234 is exactly 1000. A need equal to the cache length is accepted; only a
         // larger one is refused.
         metadata.flowlm_cache_len = 1000;
         pack.write_voice("long", voice_tensors(2, 716, 0.5f));
       },
       "long", 716, 0.5f},
      {"only the first offset counts",
       [](const PackFixture& pack, TtsMetadata&) {
         auto tensors = voice_tensors(2, 4, 0.25f);
         // The first element matches the cache's four positions. The values 999 and -1 would both
         // be refused if they were looked at.
         tensors[1] = i64_tensor("offset", {3}, {4, 999, -1});
         pack.write_voice("three", tensors);
       },
       "three", 4, 0.25f},
      {"a voice name with dots inside",
       [](const PackFixture& pack, TtsMetadata&) {
         // Dots are refused only when the whole name is \".\" or \"..\"; inside a name they cannot
         // lead to another folder.
         pack.write_voice("a..b", voice_tensors(2, 1, 0.75f));
       },
       "a..b", 1, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PackFixture pack;
    TtsMetadata metadata = fixture_figures();
    if (c.setup) c.setup(pack, metadata);
    auto prompt = read_voice_prompts(pack.dir(), c.voice, metadata);
    ASSERT_TRUE(prompt.has_value()) << prompt.error().display();
    EXPECT_EQ(prompt->offset, c.offset);
    EXPECT_EQ(prompt->layers, 2u);
    ASSERT_EQ(prompt->cache.size(), 2 * 2 * std::size_t(c.offset) * kCachePositionWidth);
    EXPECT_EQ(prompt->cache.front(), c.first_value);
    // Each test voice is filled with one value, so checking the last element as well shows that
    // the data was read through to its end.
    EXPECT_EQ(prompt->cache.back(), c.first_value);
  }
}

} // namespace
} // namespace vorma::inference::tts
