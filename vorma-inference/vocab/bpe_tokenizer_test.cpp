/*
 * Pins down the tokenizer from file to ids and from ids back to pieces. Encoding tests run against
 * a tokenizer.json in the testdata folder, merge tests against small JSON texts built in place,
 * and load errors against files written to a temporary folder. Most groups are tables of named
 * cases run by a single parameterised test, so a new behaviour usually needs just a new row.
 */
#include "vorma-inference/vocab/bpe_tokenizer.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/source_tree.h"

namespace vorma::inference::vocab {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::int32_t>;
using Symbols = std::vector<std::string>;

fs::path testdata_dir() {
  return vorma::testing::source_tree_path("vorma-inference/vocab/testdata");
}

// A folder of its own under the temporary directory, removed afterwards.
class TempDir {
public:
  TempDir() {
    std::random_device random;
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    path_ = fs::temp_directory_path() / ("vorma-bpe-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const {
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete before a test loads it.
    std::ofstream(path_ / name, std::ios::binary) << content;
  }

private:
  fs::path path_;
};

// Loads the tokenizer once per suite rather than once per test, which is fine because the tests
// only read it. FixtureEncode inherits the same static pointer; suites run one after the other, so
// its setup assigns a new object after the previous teardown deleted the old one.
class FixtureTokenizer : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    auto loaded = load_bpe_tokenizer(testdata_dir());
    ASSERT_TRUE(loaded) << loaded.error().display();
    tokenizer_ = new BpeTokenizer(std::move(*loaded));
  }
  static void TearDownTestSuite() { delete tokenizer_; }
  static const BpeTokenizer& tokenizer() { return *tokenizer_; }

private:
  static inline BpeTokenizer* tokenizer_ = nullptr;
};

TEST_F(FixtureTokenizer, ReadsOnlyItsRecordsAndIgnoresOtherKeys) {
  EXPECT_EQ(tokenizer().vocab.size(), 25u);
  EXPECT_EQ(tokenizer().merges.size(), 11u);
  EXPECT_EQ(tokenizer().added.size(), 3u);
  EXPECT_EQ(tokenizer().merges.at({"\u2581wor", "ld"}), 9u); // the array form of an entry
  EXPECT_EQ(tokenizer().added.at("zz"), 40);
}

struct EncodeCase {
  // Becomes the suffix of the test name, so it must be unique in its table and made of letters,
  // digits or underscores.
  const char* name;
  std::string text;
  Ids expected;
};

class FixtureEncode : public FixtureTokenizer, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(FixtureEncode, GivesIds) {
  EXPECT_EQ(bpe_encode(tokenizer(), GetParam().text), GetParam().expected);
}

// Id 2 is the lone marker, which is why empty text gives {2}. Ids 30 and 31 are "▁hello" and
// "▁world" after all their merges, while 3 and 4 are the letters a and b. The sigma rows tell two
// ids apart: 20 for σ inside or at the start of a word, 21 for ς at its end, so "ΣΟΣ" gives both.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixtureEncode,
    ::testing::Values(EncodeCase{"EmptyIsOneMarker", "", {2}},
                      EncodeCase{"MergesInRankOrder", "hello world", {30, 31}},
                      EncodeCase{"UpperCase", "Hello WORLD", {30, 31}},
                      // Full-width letters and the ideographic space fold under NFKC.
                      EncodeCase{
                          "FullWidth",
                          "\uff28\uff25\uff2c\uff2c\uff2f\u3000\uff37\uff2f\uff32\uff2c\uff24",
                          {30, 31}},
                      EncodeCase{"FullWidthCapitals", "\uff21\uff22", {2, 3, 4}},
                      EncodeCase{"LigatureUnderNfkc", "\ufb01", {2, 16, 15}},
                      EncodeCase{"LeadingSpaceGivesTwoMarkers", " a", {2, 2, 3}},
                      EncodeCase{"NoBreakSpaceBecomesMarker", "a\u00a0b", {2, 3, 2, 4}},
                      EncodeCase{"TabIsASymbolOfItsOwn", "a\tb", {2, 3, 24, 4}},
                      EncodeCase{"FinalCapitalSigma", "ΟΔΟΣ", {2, 22, 23, 22, 21}},
                      EncodeCase{"MedialCapitalSigma", "ΣΟΣ", {2, 20, 22, 21}},
                      // "<unk>" is in both maps; the added id wins.
                      EncodeCase{"UnknownSymbolTakesAddedUnk", "q", {2, 0}},
                      EncodeCase{"AddedIdBeforeVocabId", "zz", {2, 40}},
                      // No pre-tokenisation: a merge may join a marker and a letter anywhere.
                      EncodeCase{"MarkerInsideTextMerges", "a hello", {2, 3, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tokenizer of single letters with the given merge list (JSON array text).
BpeTokenizer with_merges(const std::string& merges, const std::string& extra_vocab = "") {
  // `extra_vocab` is pasted right behind the entry for "c", so it has to begin with a comma.
  const std::string json = R"({"model": {"type": "BPE", "vocab": {"a": 1, "b": 2, "c": 3)" +
                           extra_vocab + R"(}, "merges": )" + merges + "}}";
  auto parsed = parse_bpe_tokenizer(json);
  // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failure the caller goes on with an empty tokenizer.
  EXPECT_TRUE(parsed) << parsed.error().display();
  return parsed ? std::move(*parsed) : BpeTokenizer{};
}

struct MergeCase {
  const char* name;
  std::string merges;
  std::string text;
  Symbols expected;
};

class MergeLoop : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeLoop, GivesSymbols) {
  EXPECT_EQ(bpe_symbols(with_merges(GetParam().merges), GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeLoop,
    ::testing::Values(
        MergeCase{"NoMerges", "[]", "abc", {"\u2581", "a", "b", "c"}},
        MergeCase{"ChainedMerges", R"(["a b", "ab c"])", "abc", {"\u2581", "abc"}},
        MergeCase{"LowerRankFirst", R"(["b c", "a b"])", "abc", {"\u2581", "a", "bc"}},
        MergeCase{"OtherOrder", R"(["a b", "b c"])", "abc", {"\u2581", "ab", "c"}},
        MergeCase{"AllOccurrencesInOnePass", R"(["a b"])", "abab", {"\u2581", "ab", "ab"}},
        MergeCase{"OverlappingLeftmostFirst", R"(["a a"])", "aaa", {"\u2581", "aa", "a"}},
        MergeCase{"EntryWithoutSpaceSkipped", R"(["x", "a b", "ab c"])", "abc", {"\u2581", "abc"}},
        MergeCase{"FurtherSpacesStayInRight", R"(["a b c"])", "abc", {"\u2581", "a", "b", "c"}},
        MergeCase{"ArrayEntries", R"([["a", "b"], ["ab", "c"]])", "abc", {"\u2581", "abc"}},
        MergeCase{"MarkerMerges", R"(["\u2581 a"])", "a a", {"\u2581a", "\u2581a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BpeTokenizerLoad, RanksArePositionsWithSkippedEntriesCounted) {
  // "x" has no space and takes position 0 without giving a pair. (a, b) is first stored with rank
  // 1 and then overwritten with 3, which puts it behind (ab, c) at 2.
  const auto t = with_merges(R"(["x", "a b", "ab c", "a b"])");
  EXPECT_EQ(t.merges.size(), 2u);
  EXPECT_EQ(t.merges.at({"ab", "c"}), 2u);
  EXPECT_EQ(t.merges.at({"a", "b"}), 3u); // a repeated pair keeps the later position
  EXPECT_EQ(with_merges(R"(["a b c"])").merges.at({"a", "b c"}), 0u);
  EXPECT_EQ(with_merges(R"(["x", "a b", "ab c"])").merges.at({"a", "b"}), 1u);
}

TEST(BpeTokenizerLoad, RepeatedKeysKeepTheLastValue) {
  // Two different steps are tested: the repeated vocab key is settled inside the JSON library,
  // whereas the two "<x>" records are separate objects and are settled when the added map is
  // filled. The text has no "merges" key, which must load as an empty map.
  auto t = parse_bpe_tokenizer(R"({"model": {"type": "BPE", "vocab": {"a": 1, "a": 7}},
      "added_tokens": [{"id": 3, "content": "<x>"}, {"id": 4, "content": "<x>"}]})");
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->vocab.at("a"), 7);
  EXPECT_EQ(t->added.at("<x>"), 4);
  EXPECT_TRUE(t->merges.empty());
}

TEST(BpeTokenizerEncode, UnknownFallsBackToVocabUnkThenZero) {
  // "aq" becomes the symbols ▁, a, q. This vocab has neither the marker nor q, so both take the
  // unknown id and only a keeps its own, 1.
  EXPECT_EQ(bpe_encode(with_merges("[]", R"(, "<unk>": 9)"), "aq"), (Ids{9, 1, 9}));
  EXPECT_EQ(bpe_encode(with_merges("[]"), "aq"), (Ids{0, 1, 0}));
}

TEST(BpeTokenizerEncode, PreparesTextBeforeMerging) {
  EXPECT_EQ(bpe_prepare_text(""), "\u2581");
  EXPECT_EQ(bpe_prepare_text("Hello world"), "\u2581hello\u2581world");
  EXPECT_EQ(bpe_prepare_text(" a"), "\u2581\u2581a");
  // The sigma before the space becomes ς and the one after it σ, so lower-casing has to see the
  // word boundary while it is still a space.
  EXPECT_EQ(bpe_prepare_text("ΟΔΟΣ ΣΑ"), "\u2581οδος\u2581σα");
  EXPECT_EQ(bpe_prepare_text("a \t"), "\u2581a\u2581\t"); // never trimmed
}

// One broken file and the error it must give. `text` may contain "{path}", which the test replaces
// by the real location, since the folder name differs on each run.
struct LoadErrorCase {
  const char* name;
  std::string content;
  TokenizerError::Kind kind;
  std::string text; // the whole display text, or its start for JSON errors
};

class BpeTokenizerLoadError : public ::testing::TestWithParam<LoadErrorCase> {};

TEST_P(BpeTokenizerLoadError, FailsWithKindAndText) {
  TempDir dir;
  dir.write("tokenizer.json", GetParam().content);
  auto loaded = load_bpe_tokenizer(dir.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, GetParam().kind);
  // JSON errors are compared by their start, because the rest can be the parser library's own
  // wording.
  if (GetParam().kind == TokenizerError::Kind::InvalidJson) {
    EXPECT_TRUE(loaded.error().display().starts_with(GetParam().text)) << loaded.error().display();
  } else {
    std::string expected = GetParam().text;
    // The 6 is the length of "{path}".
    if (const auto at = expected.find("{path}"); at != std::string::npos)
      expected.replace(at, 6, (dir.path() / "tokenizer.json").string());
    EXPECT_EQ(loaded.error().display(), expected);
  }
}

constexpr auto kInvalid = TokenizerError::Kind::InvalidJson;
// Ends in a comma and a space so that a row can go on with "merges". Rows that close the model
// record at once cut off these last two characters first.
constexpr std::string_view kModelStart = R"({"model": {"type": "BPE", "vocab": {}, )";

// In DuplicateType the last value is the supported "BPE", so reading the parsed tree alone would
// accept the file; the error proves that the repeat itself is noticed. VocabIdOutOfRange uses
// 2147483648, one above the largest i32. InvalidUtf8 expects a read failure, not a JSON error, as
// the bytes are checked before parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BpeTokenizerLoadError,
    ::testing::Values(
        LoadErrorCase{"WordPiece", R"({"model": {"type": "WordPiece", "vocab": {"a": 0}}})",
                      TokenizerError::Kind::UnsupportedType,
                      "unsupported tokenizer type \"WordPiece\" \u2014 only 'BPE' is supported"},
        LoadErrorCase{"TypeIsCaseSensitive", R"({"model": {"type": "bpe", "vocab": {}}})",
                      TokenizerError::Kind::UnsupportedType,
                      "unsupported tokenizer type \"bpe\" \u2014 only 'BPE' is supported"},
        LoadErrorCase{"TypeShownWithEscapes", R"({"model": {"type": "B\"P\\E", "vocab": {}}})",
                      TokenizerError::Kind::UnsupportedType,
                      "unsupported tokenizer type \"B\\\"P\\\\E\" \u2014 only 'BPE' is supported"},
        LoadErrorCase{"InvalidUtf8", "{\"model\": {\"type\": \"BPE\", \"vocab\": {\"\xff\": 1}}}",
                      TokenizerError::Kind::ReadFailure,
                      "I/O error reading {path}: stream did not contain valid UTF-8"},
        LoadErrorCase{"Syntax", R"({"model": )", kInvalid, "invalid JSON in tokenizer.json: "},
        LoadErrorCase{"TrailingText", R"({"model": {"type": "BPE", "vocab": {}}} x)", kInvalid,
                      "invalid JSON in tokenizer.json: "},
        LoadErrorCase{"MissingModel", R"({"added_tokens": []})", kInvalid,
                      "invalid JSON in tokenizer.json: missing field `model`"},
        LoadErrorCase{"MissingVocab", R"({"model": {"type": "BPE"}})", kInvalid,
                      "invalid JSON in tokenizer.json: missing field `vocab`"},
        LoadErrorCase{"MissingType", R"({"model": {"vocab": {}}})", kInvalid,
                      "invalid JSON in tokenizer.json: missing field `type`"},
        LoadErrorCase{
            "DuplicateModel",
            R"({"model": {"type": "BPE", "vocab": {}}, "model": {"type": "BPE", "vocab": {}}})",
            kInvalid, "invalid JSON in tokenizer.json: duplicate field `model`"},
        LoadErrorCase{"DuplicateType",
                      R"({"model": {"type": "WordPiece", "type": "BPE", "vocab": {}}})", kInvalid,
                      "invalid JSON in tokenizer.json: duplicate field `type`"},
        LoadErrorCase{"DuplicateAddedTokenId",
                      std::string(kModelStart.substr(0, kModelStart.size() - 2)) +
                          R"(}, "added_tokens": [{"id": 1, "id": 2, "content": "x"}]})",
                      kInvalid, "invalid JSON in tokenizer.json: duplicate field `id`"},
        LoadErrorCase{"MergeOfOtherShape",
                      std::string(kModelStart) + R"("merges": [["a", "b", "c"]]}})", kInvalid,
                      "invalid JSON in tokenizer.json: data did not match any variant of untagged "
                      "enum MergeEntry"},
        LoadErrorCase{"MergeNumber", std::string(kModelStart) + R"("merges": [3]}})", kInvalid,
                      "invalid JSON in tokenizer.json: data did not match any variant of untagged "
                      "enum MergeEntry"},
        LoadErrorCase{"VocabIdOutOfRange",
                      R"({"model": {"type": "BPE", "vocab": {"a": 2147483648}}})", kInvalid,
                      "invalid JSON in tokenizer.json: "},
        LoadErrorCase{"VocabIdFractional", R"({"model": {"type": "BPE", "vocab": {"a": 1.5}}})",
                      kInvalid, "invalid JSON in tokenizer.json: "},
        LoadErrorCase{"AddedTokenWithoutContent",
                      std::string(kModelStart.substr(0, kModelStart.size() - 2)) +
                          R"(}, "added_tokens": [{"id": 1}]})",
                      kInvalid, "invalid JSON in tokenizer.json: missing field `content`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BpeTokenizerLoad, AcceptsExtremeIdsAndRepeatedUnknownKeys) {
  // Both ends of the i32 range are allowed. "x" appears twice in the model record but is not one
  // of its known fields, so the repeat is no error.
  auto t = parse_bpe_tokenizer(
      R"({"model": {"type": "BPE", "vocab": {"a": -2147483648, "b": 2147483647}, "x": 1, "x": 2}})");
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->vocab.at("a"), -2147483648);
}

TEST(BpeTokenizerLoad, MissingFileIsNotFound) {
  TempDir dir;
  auto missing = load_bpe_tokenizer(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, TokenizerError::Kind::NotFound);
  EXPECT_EQ(missing.error().display(),
            "tokenizer.json not found at " + (dir.path() / "tokenizer.json").string());

  fs::create_directories(dir.path() / "tokenizer.json"); // a directory is not the file
  // The path now exists but is not a regular file, and must give the same kind as a missing one.
  auto directory = load_bpe_tokenizer(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, TokenizerError::Kind::NotFound);
}

// --- token_pieces -----------------------------------------------------------------

struct PiecesCase {
  const char* name;
  std::vector<std::uint32_t> ids;
  std::vector<std::optional<std::string>> expected;
};

class TokenPieces : public ::testing::TestWithParam<PiecesCase> {};

// Static because the pieces returned by token_pieces are views into this table. Ids that are not
// listed, such as 99 in the cases, stand for ids outside the vocabulary.
const TokenVocab& piece_table() {
  static const TokenVocab table = {{0, "<unk>"}, {1, "κα"}, {2, "\u2581και"}, {3, "λα"}, {4, "ab"},
                                   {5, "<pad>"}, {6, "νε"}, {7, ""},          {8, " x"}, {9, "."},
                                   {10, "<>"},   {11, "3"}, {12, "κας"}};
  return table;
}

TEST_P(TokenPieces, GivesOneEntryPerId) {
  const auto pieces = token_pieces(piece_table(), GetParam().ids);
  // The views are copied into strings so that the lists can be compared with the expected values,
  // which own their text.
  std::vector<std::optional<std::string>> got;
  for (const auto& piece : pieces)
    got.push_back(piece ? std::optional<std::string>(*piece) : std::nullopt);
  EXPECT_EQ(got, GetParam().expected);
}

const std::optional<std::string> kAbsent = std::nullopt;

// Most rows put "<unk>" (id 0) behind "κα", whose last letter is a vowel, and vary what follows: a
// marker, a space, a special token, punctuation, an empty piece or an unknown id ends the word and
// gives "ς", a letter or digit does not. The other rows vary what comes before: in {4, 0} the last
// character is the Latin b and in {12, 0} it is already ς, so the "<unk>" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenPieces,
    ::testing::Values(
        PiecesCase{"UnkBeforeWordStartIsFinalSigma", {1, 0, 2}, {"κα", "ς", "\u2581και"}},
        PiecesCase{"UnkInsideWordIsDropped", {1, 0, 3}, {"κα", kAbsent, "λα"}},
        PiecesCase{"UnkAfterLatinIsDropped", {4, 0}, {"ab", kAbsent}},
        PiecesCase{"LeadingUnkIsDropped", {0, 1}, {kAbsent, "κα"}},
        PiecesCase{"UnkAtTheEnd", {6, 0}, {"νε", "ς"}},
        PiecesCase{"BeforeIdOutsideTable", {1, 0, 99}, {"κα", "ς", kAbsent}},
        PiecesCase{"BeforeEmptyPiece", {1, 0, 7}, {"κα", "ς", ""}},
        PiecesCase{"BeforeSpace", {1, 0, 8}, {"κα", "ς", " x"}},
        PiecesCase{"BeforeSpecialToken", {1, 0, 5}, {"κα", "ς", kAbsent}},
        PiecesCase{"BeforePunctuation", {1, 0, 9}, {"κα", "ς", "."}},
        PiecesCase{"BeforeDigitIsDropped", {1, 0, 11}, {"κα", kAbsent, "3"}},
        // The sigma becomes the previous character, so a second "<unk>" is dropped.
        PiecesCase{"SigmaIsThePreviousCharacter", {1, 0, 0}, {"κα", "ς", kAbsent}},
        PiecesCase{"AfterFinalSigmaPiece", {12, 0}, {"κας", kAbsent}},
        // A dropped entry leaves the previous character as it was.
        PiecesCase{"PreviousSurvivesDroppedEntries", {1, 5, 99, 0}, {"κα", kAbsent, kAbsent, "ς"}},
        PiecesCase{"TwoBytesIsNotSpecial", {10}, {"<>"}}, PiecesCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenPiecesTable, EmptyTableGivesOnlyAbsentEntries) {
  const std::vector<std::uint32_t> ids = {0, 1, 2};
  // The table is a temporary that is gone after this statement; the entries can still be read
  // because none of them holds a view into it.
  const auto pieces = token_pieces(TokenVocab{}, ids);
  ASSERT_EQ(pieces.size(), 3u);
  for (const auto& piece : pieces)
    EXPECT_FALSE(piece);
}

} // namespace
} // namespace vorma::inference::vocab
