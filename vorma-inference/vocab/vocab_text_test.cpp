#include "vorma-inference/vocab/vocab_text.h"

#include <string>

#include <gtest/gtest.h>

namespace vorma::inference::vocab {
namespace {

struct NormalizeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class NormalizeVocabText : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeVocabText, GivesNormalForm) {
  EXPECT_EQ(normalize_vocab_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeVocabText,
    ::testing::Values(
        NormalizeCase{"HyphensKeptPunctuationDropped", "Well-known   State-of-the-Art!! ",
                      "well-known state-of-the-art"},
        NormalizeCase{"NonAsciiLetters", "Ünïcode  Straße", "ünïcode straße"},
        NormalizeCase{"OnlyPunctuation", "?!... ,;", ""}, NormalizeCase{"Empty", "", ""},
        NormalizeCase{"TabsAndLineBreaks", "alpha\t\tbeta\r\ngamma\n", "alpha beta gamma"},
        NormalizeCase{"LeadingWhiteSpaceDropped", " \u00a0\u2003 hello", "hello"},
        NormalizeCase{"PunctuationJoinsNotSplits", "o.k.", "ok"},
        NormalizeCase{"PunctuationBetweenSpaces", "a . b", "a b"},
        NormalizeCase{"ApostropheKept", "Don't", "don't"},
        NormalizeCase{"DigitsKept", "GPT-4o 2024", "gpt-4o 2024"},
        // Numeric in the Unicode sense: superscripts, Roman numerals, Arabic-Indic digits.
        NormalizeCase{"OtherNumerics", "x\u00b2 \u2163 \u0663", "x\u00b2 \u2173 \u0663"},
        NormalizeCase{"SymbolsDropped", "C++ & C#", "c c"},
        // Each character is lowered on its own: a capital sigma is never a final sigma here.
        NormalizeCase{"GreekCapitalSigmaPerCharacter", "ΟΔΟΣ", "οδοσ"},
        NormalizeCase{"GreekFinalSigmaKept", "οδός", "οδός"},
        // The full mapping may give several characters: İ is i + combining dot above; the
        // mark is neither alphabetic nor numeric and is dropped.
        NormalizeCase{"FullLowerCaseMapping", "İstanbul", "istanbul"},
        // Ligatures are not NFKC-normalised here, only lower-cased; ﬁ is a letter.
        NormalizeCase{"LigatureStaysLetter", "ﬁne", "ﬁne"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SimilarityCase {
  const char* name;
  std::string a;
  std::string b;
  float expected;
};

class TextSimilarity : public ::testing::TestWithParam<SimilarityCase> {};

TEST_P(TextSimilarity, IsOneMinusRelativeDistance) {
  EXPECT_FLOAT_EQ(text_similarity(GetParam().a, GetParam().b), GetParam().expected);
  EXPECT_FLOAT_EQ(text_similarity(GetParam().b, GetParam().a), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextSimilarity,
    ::testing::Values(
        SimilarityCase{"OneSubstitution", "zanzibar", "zansibar", 0.875f},
        SimilarityCase{"BothEmpty", "", "", 1.0f}, SimilarityCase{"OneEmpty", "abc", "", 0.0f},
        SimilarityCase{"CaseIgnored", "ABC", "abc", 1.0f},
        SimilarityCase{"InsertionOverLongerLength", "kitten", "sitting", 1.0f - 3.0f / 7.0f},
        // Counted in scalar values, not bytes: one substitution of a 2-byte letter.
        SimilarityCase{"ScalarValuesNotBytes", "straße", "strasse", 1.0f - 2.0f / 7.0f},
        SimilarityCase{"UmlautSubstitution", "müller", "muller", 1.0f - 1.0f / 6.0f},
        // Whole-text lower-casing applies the final-sigma rule.
        SimilarityCase{"GreekFinalSigma", "ΟΔΟΣ", "οδος", 1.0f},
        SimilarityCase{"GreekMedialSigmaDiffers", "ΟΔΟΣ", "οδοσ", 0.75f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StopWords, ListIsFixedAndTestedByExactWord) {
  const auto& words = stop_words();
  ASSERT_EQ(words.size(), 122u);
  EXPECT_EQ(words.front(), "a");
  EXPECT_EQ(words[74], "i");
  EXPECT_EQ(words.back(), "last");
  for (auto word : words)
    EXPECT_TRUE(is_stop_word(word)) << word;
  EXPECT_FALSE(is_stop_word("The")); // only normal-form words match
  EXPECT_FALSE(is_stop_word("the "));
  EXPECT_FALSE(is_stop_word("zanzibar"));
  EXPECT_FALSE(is_stop_word(""));
}

} // namespace
} // namespace vorma::inference::vocab
