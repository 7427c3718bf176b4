/*
 * Checks the three stages of text cutting with tables of named cases: sentences from streamed
 * pushes, the preparation of one text, and the planning of chunks by tokens. The first two need no
 * tokenizer. The planning cases share a small one built from protobuf bytes, in which the helper
 * `sentence` makes texts of a known token count, so the expected chunks can be worked out by
 * adding. A few plain tests cover reuse of a chunker, whole texts and the copying of settings.
 */
#include "vorma-inference/tts/text_chunker.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-inference/tts/testing/sentencepiece_proto.h"

namespace vorma::inference::tts {
namespace {

using Texts = std::vector<std::string>;

// `sentences` holds one list for each entry of `pushes`, an empty one where the push completes
// nothing; `rest` is what the first finish gives.
struct PushCase {
  const char* name;
  Texts pushes;
  std::vector<Texts> sentences; // what each push gives
  std::optional<std::string> rest;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class Chunker : public ::testing::TestWithParam<PushCase> {};

TEST_P(Chunker, CutsAfterCompletedSentences) {
  const auto& c = GetParam();
  auto chunker = make_text_chunker();
  // Stops the test here if a case is written unevenly, since the loop indexes both lists with the
  // same k.
  ASSERT_EQ(c.pushes.size(), c.sentences.size());
  for (std::size_t k = 0; k < c.pushes.size(); ++k)
    EXPECT_EQ(chunker->push(c.pushes[k]), c.sentences[k]) << "push " << k;
  EXPECT_EQ(chunker->finish(), c.rest);
  EXPECT_EQ(chunker->finish(), std::nullopt) << "finish empties the chunker";
}

// A cut needs a mark, two words before it and whitespace after it. "Hello there." therefore waits
// until " Next" arrives, "Done!" has too few words and "3.50" has no whitespace after its point.
// In "Hi there. Ok. Go now. X" the count starts again after the first cut, so "Ok." stays joined
// to "Go now.". Among the fragments, "Three four." is complete in letters after the third push but
// comes out with the fourth, which brings the space. In the split character case C3 ends one push
// and A9 begins the next.
INSTANTIATE_TEST_SUITE_P(
    TextChunking, Chunker,
    ::testing::Values(
        PushCase{"LastCharacterWaitsForWhatFollows",
                 {"Hello there.", " Next"},
                 {{}, {"Hello there."}},
                 "Next"},
        PushCase{"OneWordIsNoSentence",
                 {"Mr. Smith went home. Then"},
                 {{"Mr. Smith went home."}},
                 "Then"},
        PushCase{"LineFeedIsWhitespace", {"All done!\nNow"}, {{"All done!"}}, "Now"},
        PushCase{"ExclamationAfterOneWord", {"Done! Now"}, {{}}, "Done! Now"},
        PushCase{"QuestionMark", {"Hi. How are you? I"}, {{"Hi. How are you?"}}, "I"},
        PushCase{"FullStopInsideANumber", {"It costs 3.50 now."}, {{}}, "It costs 3.50 now."},
        PushCase{"EllipsisThenQuestion", {"Wait... what? Yes"}, {{"Wait... what?"}}, "Yes"},
        PushCase{"SeveralInOnePush",
                 {"One two. Three four! Five six? Seven"},
                 {{"One two.", "Three four!", "Five six?"}},
                 "Seven"},
        PushCase{"WordsCountFromTheLastCut",
                 {"Hi there. Ok. Go now. X"},
                 {{"Hi there.", "Ok. Go now."}},
                 "X"},
        PushCase{"StreamedInFragments",
                 {"One tw", "o. Thr", "ee four.", " x"},
                 {{}, {"One two."}, {}, {"Three four."}},
                 "x"},
        PushCase{"NoBreakSpaceIsWhitespace", {"Hi there.\u00A0Next"}, {{"Hi there."}}, "Next"},
        PushCase{
            "OnlyAsciiSentenceEndsCut",
            {"\u4F60\u597D \u4E16\u754C\u3002 \u518D\u89C1 \u670B\u53CB\uFF01 Yes sir\uFF1F ok"},
            {{}},
            "\u4F60\u597D \u4E16\u754C\u3002 \u518D\u89C1 \u670B\u53CB\uFF01 Yes sir\uFF1F ok"},
        PushCase{"CharacterSplitBetweenPushes",
                 {"Caf\xC3", "\xA9 ok. Next"},
                 {{}, {"Caf\u00E9 ok."}},
                 "Next"},
        PushCase{"OnlySpaces", {"   "}, {{}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The second round would give "Left over" again in front of "A b." if finish kept anything back.
TEST(TextChunking, ChunkerIsUsableAgainAfterFinish) {
  auto chunker = make_text_chunker();
  EXPECT_EQ(chunker->push("Left over"), Texts{});
  EXPECT_EQ(chunker->finish(), "Left over");
  EXPECT_EQ(chunker->push("A b. C"), Texts{"A b."});
  EXPECT_EQ(chunker->finish(), "C");
}

// The last piece needs no end mark, because finish gives out whatever is pending. In the second
// text the space after the full stop completes the sentence during push, and the blank remainder
// adds no empty piece.
TEST(TextChunking, WholeTextKeepsAnUnfinishedLastPiece) {
  EXPECT_EQ(chunk_whole_text("Hello there. How are"), (Texts{"Hello there.", "How are"}));
  EXPECT_EQ(chunk_whole_text("Hello there. "), Texts{"Hello there."});
  EXPECT_EQ(chunk_whole_text(" \n"), Texts{});
}

TEST(TextChunking, SettingsComeFromTheMetadata) {
  TtsMetadata metadata;
  metadata.max_tokens_per_chunk = 50;
  metadata.frames_after_eos = {
      .short_text_word_threshold = 5, .short_frames = 3, .long_frames = 1, .extra = 2};
  metadata.remove_semicolons = true;
  const TextSettings settings = text_settings(metadata);
  EXPECT_EQ(settings.max_tokens_per_chunk, 50u);
  EXPECT_EQ(settings.frames_after_eos, metadata.frames_after_eos);
  EXPECT_TRUE(settings.remove_semicolons);
}

// `frames` matters only when `want` has a value; a refused text is checked for its error instead.
struct PrepareCase {
  const char* name;
  std::string text;
  bool remove_semicolons;
  std::optional<std::string> want; // nothing: the text is refused as empty
  std::uint32_t frames = 0;
};
void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class Prepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(Prepare, MakesTheTextReadyToSpeak) {
  const auto& c = GetParam();
  TextSettings settings;
  // Short, long and extra all differ, so a wrong choice shows, and so does adding `extra`: the
  // results would be 10 or 8 instead of 3 or 1.
  settings.frames_after_eos = {
      .short_text_word_threshold = 5, .short_frames = 3, .long_frames = 1, .extra = 7};
  settings.remove_semicolons = c.remove_semicolons;
  auto prepared = stream_text(c.text, settings);
  if (!c.want) {
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, InferenceErrorKind::InvalidInput);
    EXPECT_EQ(prepared.error().message, "text prompt cannot be empty");
    // A refused text has no value to read, so the checks below must not run.
    return;
  }
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_EQ(prepared->text, *c.want);
  EXPECT_EQ(prepared->frames_after_eos, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    TextChunking, Prepare,
    ::testing::Values(
        PrepareCase{"TrimsCapitalisesAndEnds", "  hello world  ", false, "Hello world.", 3},
        PrepareCase{"LineBreaksAndSemicolons", "Line one;\r\nline two", true, "Line one, line two.",
                    3},
        PrepareCase{"SemicolonsStayUnlessAsked", "Line one;\r\nline two", false,
                    "Line one; line two.", 3},
        PrepareCase{"SharpSBecomesTwoCapitals", "\u00DFig", false, "SSig.", 3},
        PrepareCase{"TitlecaseLetterGetsItsCapital", "\u01C5ungla", false, "\u01C4ungla.", 3},
        PrepareCase{"CapitalStays", "\u00C9lan vital", false, "\u00C9lan vital.", 3},
        PrepareCase{"NoUppercaseForm", "\u65E5\u672C", false, "\u65E5\u672C.", 3},
        PrepareCase{"DigitEnds", "3 apples", false, "3 apples.", 3},
        PrepareCase{"OtherNumberEnds", "x\u00B2", false, "X\u00B2.", 3},
        PrepareCase{"QuestionStays", "Why?", false, "Why?", 3},
        PrepareCase{"EmojiGetsNoFullStop", "hi \U0001F600", false, "Hi \U0001F600", 3},
        PrepareCase{"QuoteStays", "'quoted'", false, "'quoted'", 3},
        PrepareCase{"ThreeSpacesBecomeTwo", "a   b", false, "A  b.", 3},
        PrepareCase{"FourSpacesBecomeTwo", "a    b", false, "A  b.", 3},
        PrepareCase{"TabsStay", "a\t\tb", false, "A\t\tb.", 3},
        PrepareCase{"FourWordsAreShort", "one two three four", false, "One two three four.", 3},
        PrepareCase{"FiveWordsAreLong", "one two three four five", false,
                    "One two three four five.", 1},
        PrepareCase{"Empty", "", false, std::nullopt},
        PrepareCase{"Blank", " \t\r\n ", false, std::nullopt},
        PrepareCase{"IdeographicSpaceIsBlank", "\u3000\u2028", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A tokenizer in which each word "a".."e" with its marker is one token, and
// ".", "," and the marker alone are tokens; other characters fall back to bytes.
SentencePieceModel planning_tokenizer() {
  using testing::ProtoPiece;
  // Ids follow this order: 0 is the marker, 1 and 2 are the marks, 3 to 7 the words, and the byte
  // pieces take 8 to 263. "!" and "?" have no piece of their own and so are matched by their byte
  // ids.
  std::vector<ProtoPiece> pieces{{"\u2581", -5}, {".", -1}, {",", -1}};
  for (const char* word : {"\u2581a", "\u2581b", "\u2581c", "\u2581d", "\u2581e"})
    pieces.push_back({word, -1});
  auto model = build_sentencepiece_model(testing::model_proto_with_bytes(pieces));
  if (!model) {
    // ASSERT macros return without a value and cannot be used in this function, so the failure is
    // recorded and an empty model returned.
    ADD_FAILURE() << model.error().display();
    return {};
  }
  return std::move(*model);
}

// `count` tokens: count - 1 words, then the mark.
std::string sentence(char word, std::size_t count, char mark = '.') {
  // sentence('a', 3) gives "a a.", which is two word tokens and the mark. A count of 0 or 1 gives
  // the mark alone.
  std::string out;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    if (k > 0) out += ' ';
    out += word;
  }
  out += mark;
  return out;
}

struct PlanCase {
  const char* name;
  std::string text;
  std::uint64_t max_tokens;
  Texts chunks;
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, CutsAtSentencesThenCommasAndMerges) {
  const auto& c = GetParam();
  // Static, so the tokenizer is built once and shared by all planning cases; being const, it
  // cannot carry changes from one to the next.
  static const SentencePieceModel tokenizer = planning_tokenizer();
  EXPECT_EQ(plan_chunks(c.text, tokenizer, c.max_tokens), c.chunks);
}

INSTANTIATE_TEST_SUITE_P(
    TextChunking, Plan,
    ::testing::Values(
        PlanCase{"ShortSentencesMergeUpToTheLimit",
                 sentence('a', 20) + " " + sentence('b', 20) + " " + sentence('c', 15),
                 50,
                 {sentence('a', 20) + " " + sentence('b', 20), sentence('c', 15)}},
        PlanCase{"SentenceMeetingTheLimitJoins",
                 sentence('a', 30) + " " + sentence('b', 20),
                 50,
                 {sentence('a', 30) + " " + sentence('b', 20)}},
        PlanCase{"LongSentenceIsRecutAtCommasAndMergedAgain",
                 sentence('a', 23, ',') + " " + sentence('b', 23, ',') + " " + sentence('c', 24),
                 50,
                 {sentence('a', 23, ',') + " " + sentence('b', 23, ','), sentence('c', 24)}},
        PlanCase{"LongSentenceWithoutCommasStaysWhole", sentence('a', 70), 50, {sentence('a', 70)}},
        // Were the 7-token sentence cut at its comma, "a," would join "d.".
        PlanCase{"SentenceWithinTheLimitIsNotRecut",
                 sentence('d', 2) + " " + sentence('a', 2, ',') + " " + sentence('b', 5),
                 7,
                 {sentence('d', 2), sentence('a', 2, ',') + " " + sentence('b', 5)}},
        PlanCase{"RunsOfSentenceEndsCutOnce", "a a... b b?! c", 3, {"a a...", "b b?!", "c"}},
        PlanCase{"TrailingRunMakesNoEmptyPiece", "a b. c d...", 3, {"a b.", "c d..."}},
        PlanCase{"ByteFallbackIsDecoded", "\u00E9t\u00E9. a a.", 3, {"\u00E9t\u00E9.", "a a."}},
        PlanCase{"OneLeadingSpaceIsDropped", "a b.  c d.", 50, {"a b.  c d."}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorma::inference::tts
