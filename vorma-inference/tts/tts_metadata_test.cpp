/*
 * Checks the metadata reader from outside: a text is written to a file, read back, and compared as
 * a whole struct or as a whole error message with its line and column. The cases are small edits
 * of two base texts, one in object form and one in array form, so moving a line or a space in
 * those shifts the positions the error cases expect. The last test parses text directly to look at
 * float rounding.
 */
#include "vorma-inference/tts/tts_metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::inference::tts {
namespace {

// One key a line, so that a case's edit keeps every other line where it is.
const std::string kMetadata = R"({
  "sample_rate": 24000,
  "samples_per_frame": 1920,
  "frame_rate": 12.5,
  "latent_dim": 32,
  "transformer_dim": 1024,
  "vocab_size": 4001,
  "flowlm_layers": 6,
  "flowlm_cache_len": 1000,
  "default_temperature": 0.7,
  "lsd_decode_steps_default": 1,
  "eos_threshold": -4.0,
  "max_tokens_per_chunk": 50,
  "frames_after_eos": {"short_text_word_threshold": 5, "short": 3, "long": 1, "extra": 2},
  "mimi_state_spec": [
    {"name": "conv_state", "shape": [1, 512, 6], "dtype": "float32"},
    {"name": "step", "shape": [1], "dtype": "int64"}
  ],
  "pad_with_spaces_for_short_inputs": true,
  "remove_semicolons": true,
  "voices": {"birch": 2, "ash": 18446744073709551615}
}
)";

// The same figures as an array of the first fourteen fields.
const std::string kMetadataArray =
    R"([24000, 1920, 12.5, 32, 1024, 4001, 6, 1000, 0.7, 1, -4.0, 50, [5, 3, 1, 2],)"
    R"( [["conv_state", [1, 512, 6], "float32"], ["step", [1], "int64"]]])";

// What the object text must give, and the source of the other expected values, which are copies
// with a few fields changed. The voice number 18446744073709551615 is the largest std::uint64_t,
// so a detour through a signed or floating type would show. Its voices are in byte order, unlike
// in the text; the map makes that order irrelevant.
TtsMetadata expected_metadata() {
  return {
      .sample_rate = 24000,
      .samples_per_frame = 1920,
      .frame_rate = 12.5,
      .latent_dim = 32,
      .transformer_dim = 1024,
      .vocab_size = 4001,
      .flowlm_layers = 6,
      .flowlm_cache_len = 1000,
      .default_temperature = 0.7f,
      .lsd_decode_steps_default = 1,
      .eos_threshold = -4.0f,
      .max_tokens_per_chunk = 50,
      .frames_after_eos = {.short_text_word_threshold = 5,
                           .short_frames = 3,
                           .long_frames = 1,
                           .extra = 2},
      .mimi_state_spec = {{"conv_state", {1, 512, 6}, "float32"}, {"step", {1}, "int64"}},
      .pad_with_spaces_for_short_inputs = true,
      .remove_semicolons = true,
      .voices = {{"ash", 18446744073709551615ull}, {"birch", 2}},
  };
}

// The base text with `from` replaced by `to` (once; the test fails if absent).
std::string edited(const std::string& base, std::string_view from, std::string_view to) {
  // Only the first match is replaced, so `from` has to be long enough to hit the intended place:
  // "24000," with its comma, for example.
  const auto at = base.find(from);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string. The line after it then keeps replace from throwing on npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return base;
  std::string text = base;
  text.replace(at, from.size(), to);
  return text;
}

class TtsMetadataFile : public ::testing::Test {
protected:
  // Each call overwrites the same file, so a test can run its cases one after another.
  InferenceResult<TtsMetadata> read(const std::string& text) {
    vorma::testing::write_file(path_, text);
    return read_tts_metadata(path_);
  }

  // Declared before path_, whose initializer uses it; members are set up in the order of
  // declaration.
  vorma::testing::TempFolder dir_{"vorma-tts-metadata"};
  const std::filesystem::path path_ = dir_.path() / "metadata.json";
};

TEST_F(TtsMetadataFile, ReadsEveryFieldAndTheDefaults) {
  const TtsMetadata full = expected_metadata();
  // The struct's own defaults for the three optional fields, with the required ones unchanged.
  // This is also what the fourteen-value array must give.
  TtsMetadata defaults = full;
  defaults.pad_with_spaces_for_short_inputs = false;
  defaults.remove_semicolons = false;
  defaults.voices.clear();
  TtsMetadata no_voices = full;
  no_voices.voices.clear();
  TtsMetadata whole_temperature = full;
  whole_temperature.default_temperature = 1.0f;

  // The edits run from the inside out. The last one also removes the comma in front of "voices",
  // since the key before it becomes the last and JSON allows no trailing comma.
  const std::string without_optional_keys =
      edited(edited(edited(kMetadata, "  \"pad_with_spaces_for_short_inputs\": true,\n", ""),
                    "  \"remove_semicolons\": true,\n", ""),
             ",\n  \"voices\": {\"birch\": 2, \"ash\": 18446744073709551615}", "");
  struct Case {
    const char* what;
    std::string text;
    TtsMetadata want;
  };
  // In the seventeen-value case the first two brackets of "]]]" close the last state entry and the
  // list, and the third closes the record; the optional values go in before that third one. The
  // case after it mixes the forms, an object inside an array, with its keys out of order.
  const Case cases[] = {
      {"every key", kMetadata, full},
      {"no switches and no voices", without_optional_keys, defaults},
      {"an extra key is ignored",
       edited(kMetadata, "{\n", "{\n  \"comment\": {\"by\": \"hand\", \"x\": [1.5]},\n"), full},
      {"minus zero is zero", edited(kMetadata, "\"short\": 3", "\"short\": -0"),
       [] {
         // Only short_frames differs from the full result: "-0" is stored as a signed integer and
         // must still be taken for an unsigned field.
         TtsMetadata zero = expected_metadata();
         zero.frames_after_eos.short_frames = 0;
         return zero;
       }()},
      {"an integer where a float goes",
       edited(kMetadata, "\"default_temperature\": 0.7", "\"default_temperature\": 1"),
       whole_temperature},
      {"no voices", edited(kMetadata, "{\"birch\": 2, \"ash\": 18446744073709551615}", "{}"),
       no_voices},
      {"fourteen values", kMetadataArray, defaults},
      {"seventeen values",
       edited(kMetadataArray, "]]]",
              R"(]], true, true, {"ash": 18446744073709551615, "birch": 2}])"),
       full},
      {"nested records as objects",
       edited(kMetadataArray, "[5, 3, 1, 2]",
              R"({"extra": 2, "long": 1, "short": 3, "short_text_word_threshold": 5})"),
       defaults},
  };
  for (const Case& c : cases) {
    auto metadata = read(c.text);
    // ASSERT, because the next line dereferences the result, which needs a value. It ends the test
    // at the first refused text, whereas a wrong value below lets the other cases run.
    ASSERT_TRUE(metadata) << c.what << ": " << metadata.error().display();
    EXPECT_EQ(*metadata, c.want) << c.what;
  }
}

// Covers each way a text can be refused after the file has been read: wrong type, value out of
// range, missing or repeated key, wrong kind of record, wrong array length and broken JSON.
TEST_F(TtsMetadataFile, RefusesWhatBreaksTheRulesSayingWhereAndWhy) {
  struct Case {
    std::string text;
    // The parser's message alone; the loop below puts the prefixes and the path in front.
    const char* error;
  };
  const Case cases[] = {
      // Integers: range, sign, and no decimal point or exponent.
      {edited(kMetadata, "24000,", "4294967296,"),
       "invalid value: integer `4294967296`, expected u32 at line 2 column 27"},
      {edited(kMetadata, "24000,", "24000.0,"),
       "invalid type: floating point `24000.0`, expected u32 at line 2 column 24"},
      {edited(kMetadata, "24000,", "1e3,"),
       "invalid type: floating point `1000.0`, expected u32 at line 2 column 20"},
      {edited(kMetadata, "24000,", "-1,"),
       "invalid value: integer `-1`, expected u32 at line 2 column 19"},
      {edited(kMetadata, "\"latent_dim\": 32", "\"latent_dim\": -32"),
       "invalid value: integer `-32`, expected u64 at line 5 column 19"},
      {edited(kMetadata, "\"latent_dim\": 32", "\"latent_dim\": \"32\""),
       "invalid type: string \"32\", expected u64 at line 5 column 20"},
      {edited(kMetadata, "\"frame_rate\": 12.5", "\"frame_rate\": \"12.5\""),
       "invalid type: string \"12.5\", expected f64 at line 4 column 22"},
      {edited(kMetadata, "\"eos_threshold\": -4.0", "\"eos_threshold\": null"),
       "invalid type: null, expected f32 at line 12 column 23"},
      {edited(kMetadata, "\"remove_semicolons\": true", "\"remove_semicolons\": 1"),
       "invalid type: integer `1`, expected a boolean at line 20 column 24"},
      // Voices: only an object of unsigned integers.
      {edited(kMetadata, "{\"birch\": 2, \"ash\": 18446744073709551615}", "null"),
       "invalid type: null, expected a map at line 21 column 16"},
      {edited(kMetadata, "\"ash\": 18446744073709551615", "\"ash\": 1.5"),
       "invalid type: floating point `1.5`, expected u64 at line 21 column 35"},
      // Missing keys: the first in the table's order, at the end of its object.
      {edited(kMetadata, ", \"extra\": 2}", "}"), "missing field `extra` at line 14 column 77"},
      {edited(edited(kMetadata, "  \"sample_rate\": 24000,\n", ""),
              "  \"samples_per_frame\": 1920,\n", ""),
       "missing field `sample_rate` at line 20 column 1"},
      {edited(edited(kMetadata, "  \"latent_dim\": 32,\n", ""), "  \"frame_rate\": 12.5,\n", ""),
       "missing field `frame_rate` at line 20 column 1"},
      {edited(kMetadata, ", \"dtype\": \"int64\"}", "}"),
       "missing field `dtype` at line 17 column 34"},
      // A key given twice, at any depth, known or not.
      {edited(kMetadata, "  \"samples_per_frame\"",
              "  \"sample_rate\": 24000,\n  \"samples_per_frame\""),
       "duplicate field `sample_rate` at line 3 column 15"},
      {edited(kMetadata, "\"dtype\": \"int64\"}", "\"dtype\": \"int64\", \"name\": \"x\"}"),
       "duplicate field `name` at line 17 column 59"},
      {edited(kMetadata, "{\n", "{\n  \"c\": {\"k\": 1, \"k\": 1},\n"),
       "duplicate field `k` at line 2 column 19"},
      // Wrong kinds of record.
      {"\"metadata\"",
       "invalid type: string \"metadata\", expected struct TtsMetadata at line 1 column 10"},
      {edited(kMetadata,
              "{\"short_text_word_threshold\": 5, \"short\": 3, \"long\": 1, \"extra\": 2}",
              "true"),
       "invalid type: boolean `true`, expected struct FramesAfterEos at line 14 column 26"},
      {edited(kMetadata, "    {\"name\": \"step\", \"shape\": [1], \"dtype\": \"int64\"}", "    7"),
       "invalid type: integer `7`, expected struct MimiStateEntry at line 17 column 5"},
      {edited(kMetadata, "\"shape\": [1]", "\"shape\": {}"),
       "invalid type: map, expected a sequence at line 17 column 31"},
      {edited(kMetadata, "\"short\": 3", "\"short\": 4294967296"),
       "invalid value: integer `4294967296`, expected u32 at line 14 column 74"},
      // The array forms: too short, too long.
      {edited(kMetadataArray,
              R"(, [["conv_state", [1, 512, 6], "float32"], ["step", [1], "int64"]]])", "]"),
       "invalid length 13, expected struct TtsMetadata with 17 elements at line 1 column 76"},
      {edited(kMetadataArray, "[5, 3, 1, 2]", "[5, 3, 1]"),
       "invalid length 3, expected struct FramesAfterEos with 4 elements at line 1 column 72"},
      {edited(kMetadataArray, ", \"float32\"]", "]"),
       "invalid length 2, expected struct MimiStateEntry with 3 elements at line 1 column 105"},
      {edited(kMetadataArray, "[5, 3, 1, 2]", "[5, 3, 1, 2, 9]"),
       "trailing characters at line 1 column 77"},
      // The text itself.
      {kMetadata + "}", "trailing characters at line 23 column 1"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
           "literal at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto metadata = read(c.text);
    // Reading error() from a result that holds a value is undefined, so a text that is wrongly
    // accepted must end the test here.
    ASSERT_FALSE(metadata) << c.error;
    EXPECT_EQ(metadata.error().kind, InferenceErrorKind::ModelLoad);
    // The file's path before the reader's own display, hence the prefix twice.
    EXPECT_EQ(metadata.error().display(),
              "model load failed: " + path_.string() + ": model load failed: " + c.error);
  }
}

// These failures come before any parsing, so the prefix and the path appear once, not twice as in
// the test above. The expected reasons are the texts a POSIX system gives for a missing file and
// for a folder.
TEST_F(TtsMetadataFile, AnUnreadableFileGivesTheSystemsReason) {
  auto metadata = read_tts_metadata(dir_.path() / "absent.json");
  ASSERT_FALSE(metadata);
  EXPECT_EQ(metadata.error().display(), "model load failed: read " +
                                            (dir_.path() / "absent.json").string() +
                                            ": No such file or directory");
  // A folder where the file should be.
  auto folder = read_tts_metadata(dir_.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(),
            "model load failed: read " + dir_.path().string() + ": Is a directory");
}

TEST(TtsMetadata, FloatsAreTheNumberInSinglePrecision) {
  // The two edits take different branches of the float reader: 0.1 is read as a double and then
  // narrowed, while 16777217 has no decimal point and is cast from an integer.
  auto metadata = parse_tts_metadata(
      edited(edited(kMetadata, "\"default_temperature\": 0.7", "\"default_temperature\": 0.1"),
             "\"eos_threshold\": -4.0", "\"eos_threshold\": 16777217"));
  ASSERT_TRUE(metadata) << metadata.error().display();
  // Compared with the float literal: 0.1 as a double is a different number, so this would fail if
  // the field kept double precision.
  EXPECT_EQ(metadata->default_temperature, 0.1f);
  // 2^24 + 1 has no single-precision form: it rounds to even.
  EXPECT_EQ(metadata->eos_threshold, 16777216.0f);
  // A neighbouring double field, to show that the edits and the narrowing leave it as it was.
  EXPECT_EQ(metadata->frame_rate, 12.5);
}

} // namespace
} // namespace vorma::inference::tts
