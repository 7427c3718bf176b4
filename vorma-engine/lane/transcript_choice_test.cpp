/*
 * Pins the text measures, language tag rules and transcript choice rules through tables of inputs
 * and expected answers. Most of the rules are thresholds, so the tables pair a case at a limit
 * with one just beyond it. The gate and sparse tables name their cases, and those names show up in
 * the test output. The gate's reasons are tested apart from its decision, by language alone.
 */
#include "vorma-engine/lane/transcript_choice.h"

#include <string>

#include <gtest/gtest.h>

namespace vorma::engine {
namespace {

using std::optional;
using std::string_view;

TEST(TranscriptChoice, WordCountUsesUnicodeWhitespace) {
  // Two spaces, a, ideographic space, b, tab, c, two spaces.
  EXPECT_EQ(word_count("  a\u3000b\tc  "), 3u);
  EXPECT_EQ(word_count(""), 0u);
  EXPECT_EQ(word_count("\u00a0\u2028\u205f"), 0u);
  EXPECT_EQ(word_count("one\u200atwo"), 2u);
  // U+200B (zero width space) is not White_Space.
  EXPECT_EQ(word_count("one\u200btwo"), 1u);
}

TEST(TranscriptChoice, TrimAndCharCount) {
  // The outer blanks include multi-byte characters, so the cut must fall on character boundaries;
  // the single space between the words stays.
  EXPECT_EQ(trimmed("\u3000 héllo wörld\t\u0085"), "héllo wörld");
  EXPECT_EQ(trimmed(" \t\u3000"), "");
  // Code points are counted, not bytes: é takes two bytes, so six bytes give 5.
  EXPECT_EQ(char_count("héllo"), 5u);
  EXPECT_EQ(char_count("日本"), 2u);
}

struct LanguageCase {
  const char* tag;
  const char* primary;
  bool v3;
  bool drifts;
};

class LanguageTags : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageTags, PrimarySubtagRules) {
  const auto& c = GetParam();
  EXPECT_EQ(primary_subtag(c.tag), c.primary);
  EXPECT_EQ(is_v3_language(c.tag), c.v3);
  EXPECT_EQ(drifts_to_english(c.tag), c.drifts);
}

// "" and "-en" both reduce to an empty subtag, which must match no listed language. "FR-ca" and
// "ES" show that case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageTags,
    ::testing::Values(LanguageCase{"en", "en", true, false},
                      LanguageCase{"fr-FR", "fr", true, true},
                      LanguageCase{"FR-ca", "fr", true, true}, LanguageCase{"ES", "es", true, true},
                      LanguageCase{"pt_BR", "pt", true, false},
                      LanguageCase{"zh-Hans", "zh", false, false},
                      LanguageCase{"ja", "ja", false, false}, LanguageCase{"uk", "uk", true, false},
                      LanguageCase{"", "", false, false}, LanguageCase{"-en", "", false, false},
                      // KELVIN SIGN lowercases to k.
                      LanguageCase{"s\u212a", "sk", true, false}));

struct GateCase {
  // Used as the test's name suffix, so it must be unique in the table and hold only letters and
  // digits.
  const char* name;
  bool is_v3;
  // nullopt stands for no detected language. Both language checks are then skipped and only the
  // script of the preview can keep it.
  optional<string_view> language;
  const char* preview;
  std::uint64_t samples;
  bool keep;
};

class StreamingGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(StreamingGate, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(keep_streaming_gate(c.is_v3, c.language, c.preview, c.samples), c.keep);
}

// DigitsOnlyJapanese has no letters to count, so its tag alone decides, while
// JapaneseWithEnglishTag is kept on five kana against two Latin letters. The long French pair
// brackets the limit: 240000 samples at 16 kHz are exactly 15 s and do not gate, one more does. A
// blank preview is not kept even with a language that would otherwise gate.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingGate,
    ::testing::Values(
        GateCase{"NotV3NeverGates", false, "ja", "日本語です", 1000000, false},
        GateCase{"NotV3LongFrench", false, "fr", "bonjour", 300000, false},
        GateCase{"EmptyPreviewForeignLanguage", true, "ja", "", 1000, false},
        GateCase{"BlankPreviewLongFrench", true, "fr", " \u3000\t", 300000, false},
        GateCase{"DigitsOnlyEnglish", true, "en", "123, 456!", 100000, false},
        GateCase{"DigitsOnlyJapanese", true, "ja", "123, 456!", 100000, true},
        GateCase{"CyrillicRussian", true, "ru", "привет как дела", 100000, false},
        GateCase{"JapaneseWithEnglishTag", true, "en", "こんにちは ok", 100000, true},
        GateCase{"JapaneseNoLanguage", true, std::nullopt, "日本語", 1000, true},
        GateCase{"EqualScriptsNotGated", true, "en", "ab日本", 1000, false},
        GateCase{"GreekExtendedIsV3", true, "el", "ἀγαθός", 1000, false},
        GateCase{"LongFrenchOneSampleOver", true, "FR-ca", "bonjour tout le monde", 240001, true},
        GateCase{"LongFrenchExactly15s", true, "FR-ca", "bonjour tout le monde", 240000, false},
        GateCase{"LongGermanDoesNotDrift", true, "de", "guten Tag", 500000, false},
        GateCase{"LongSpanishNoLanguageNotGated", true, std::nullopt, "hola", 500000, false},
        GateCase{"ChineseTagLatinPreview", true, "zh-Hans", "ni hao", 1000, true},
        GateCase{"PortugueseBrazil", true, "pt_BR", "olá", 1000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamingGate, ReasonsInOrder) {
  EXPECT_EQ(streaming_gate_reason(std::nullopt),
            "non-v3 script in preview (detected language: none)");
  // The tag is printed as it was passed in, though the checks compare it in lower case; "FR-ca"
  // below shows the same.
  EXPECT_EQ(streaming_gate_reason("zh-Hans"),
            "detected language zh-Hans outside Parakeet v3 range");
  EXPECT_EQ(streaming_gate_reason("en"), "non-v3 script in preview (detected language: en)");
  EXPECT_EQ(streaming_gate_reason("FR-ca"), "long FR-ca segment v3 drifts to English");
}

struct SparseCase {
  const char* name;
  const char* batch;
  const char* other;
  float seconds;
  bool sparse;
};

class BatchSparse : public ::testing::TestWithParam<SparseCase> {};

TEST_P(BatchSparse, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(batch_implausibly_sparse(c.batch, c.other, c.seconds), c.sparse);
}

// At 5 s the limit of five words per second allows 25 words, so these two texts lie on either side
// of it.
constexpr const char* k26Words = "a b c d e f g h i j k l m n o p q r s t u v w x y z";
constexpr const char* k25Words = "a b c d e f g h i j k l m n o p q r s t u v w x y";

// Against an empty batch, doubling asks for nothing, so the margin of three words separates the
// first two cases. NotTwiceAsMany has 4 against 7 words: the margin is met, but 7 is below 8.
// TwiceAndThreeMore has 3 against 6 and meets both exactly. The 2.99 s and 3.0 s cases show that
// the minimum length is inclusive.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchSparse,
    ::testing::Values(SparseCase{"EmptyAgainstThreeWords", "", "one two three", 5.0f, true},
                      SparseCase{"EmptyAgainstTwoWords", "", "one two", 5.0f, false},
                      SparseCase{"ShortAudio", "", "one two three four", 2.99f, false},
                      SparseCase{"ExactlyThreeSeconds", "", "one two three", 3.0f, true},
                      SparseCase{"TooFastAlternative", "", k26Words, 5.0f, false},
                      SparseCase{"AlternativeAtFivePerSecond", "", k25Words, 5.0f, true},
                      // 0.8 × 5 = 4 is not > 4 batch words.
                      SparseCase{"BatchAtRateLimit", "a b c d", k25Words, 5.0f, false},
                      SparseCase{"BatchJustUnderRate", "a b c", k25Words, 5.0f, true},
                      // 3 more but not twice as many.
                      SparseCase{"NotTwiceAsMany", "a b c d", "a b c d e f g", 10.0f, false},
                      SparseCase{"TwiceAndThreeMore", "a b c", "a b c d e f", 10.0f, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorma::engine
