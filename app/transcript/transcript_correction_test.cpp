/*
 * Checks the correction from its text helpers up to the full database transaction. The first tests
 * call the offset, span and replacement functions on plain strings. The `SpanCorrection` tests
 * seed a small library and run whole requests through the pool, then compare the outcome with the
 * rows left in the tables. A fake vocabulary source records what it was asked, which shows whether
 * a request got past its commit.
 */
#include "app/transcript/transcript_correction.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/transcript/testing/vocabulary_commands_fixture.h"

namespace vorma::app::transcript {
namespace {

TEST(Utf16ToByteOffset, CountsAstralCharactersAsTwoUnits) {
  const std::string text = "a\u00e9\U0001F600b"; // bytes 0, 1, 3, 7; length 8
  struct Case {
    std::uint64_t units;
    std::optional<std::size_t> bytes;
  };
  // Offset 3 lies between the two halves of the emoji and 6 is past the end, so both give none; 5
  // is the end itself and gives the length, 8.
  for (const auto& [units, bytes] : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, std::nullopt},
                                     Case{4, 7}, Case{5, 8}, Case{6, std::nullopt}}) {
    EXPECT_EQ(utf16_to_byte_offset(text, units), bytes) << units;
  }
  // The loop never runs for an empty text, so this covers the check after it.
  EXPECT_EQ(utf16_to_byte_offset("", 0), 0u);
}

struct SpanCase {
  const char* name;
  const char* line;
  const char* expected_text;
  std::uint64_t start;
  std::uint64_t end;
  const char* result; // the new line, or the error
};

class AppliesSpanCorrection : public ::testing::TestWithParam<SpanCase> {};

TEST_P(AppliesSpanCorrection, OrRefuses) {
  const SpanCase& c = GetParam();
  auto done = apply_span_correction(c.line, c.expected_text, "Kubectl", c.start, c.end);
  // Folds success and failure into one string, so a single table column can hold either the new
  // line or the error.
  EXPECT_EQ(done ? *done : done.error().message, c.result);
}

// Spelled out again rather than shared with the code, so a change of wording there fails these
// tests.
constexpr const char* kMoved = "The selected transcript position is no longer valid";
constexpr const char* kChanged = "The selected transcript text has changed";
constexpr const char* kPartial = "The selection must contain a complete word";

// Offsets count UTF-16 units: in "run cube cuddle now" the selection starts after the 4 units of
// "run " and is 11 long, giving 4 to 15. The emoji takes 2 units and the blank 1, so "cube" sits
// at 3 to 7. A caller counting the emoji as one would send 2 to 6, which reads " cub" and is
// refused as changed text, while offset 1 lies inside the emoji and is no position at all.
INSTANTIATE_TEST_SUITE_P(
    TranscriptCorrection, AppliesSpanCorrection,
    ::testing::Values(
        SpanCase{"middle", "run cube cuddle now", "cube cuddle", 4, 15, "run Kubectl now"},
        SpanCase{"whole_line", "cube", "cube", 0, 4, "Kubectl"},
        SpanCase{"punctuation_around", "(cube), ok", "cube", 1, 5, "(Kubectl), ok"},
        SpanCase{"case_differs", "run Cube now", "cube", 4, 8, kChanged},
        SpanCase{"end_before_start", "run cube now", "", 8, 4, kChanged},
        SpanCase{"past_the_end", "run cube", "cube", 4, 9, kMoved},
        SpanCase{"inside_a_word", "formula", "form", 0, 4, kPartial},
        SpanCase{"hyphen_joins", "well-known", "well", 0, 4, kPartial},
        SpanCase{"apostrophe_joins", "don\u2019t", "don", 0, 3, kPartial},
        SpanCase{"digit_joins", "cube9", "cube", 0, 4, kPartial},
        SpanCase{"emoji_counted_as_two", "\U0001F600 cube", "cube", 3, 7, "\U0001F600 Kubectl"},
        SpanCase{"emoji_counted_as_one", "\U0001F600 cube", "cube", 2, 6, kChanged},
        SpanCase{"inside_the_emoji", "\U0001F600 cube", "cube", 1, 5, kMoved}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceWholeWords, ReplacesOnlyWholeCaseSensitiveWords) {
  struct Case {
    const char* text;
    const char* needle;
    WholeWordReplacement expected;
  };
  // The rows cover the neighbours that block a match: a letter ("apis"), a hyphen ("api-key") and
  // a non-ASCII letter on either side ("éapi", "apié"). A comma, a full stop or the end of the
  // text does not block one.
  for (const auto& [text, needle, expected] : {
           Case{"api, API and apis", "api", {"REST, API and apis", 1}},
           Case{"api api-key api.", "api", {"REST api-key REST.", 2}},
           Case{"aaaa", "aa", {"aaaa", 0}}, // the search goes on after a skipped match
           Case{"aa aa", "aa", {"REST REST", 2}},
           Case{"no match", "api", {"no match", 0}},
           Case{"\u00e9api api\u00e9 api", "api", {"\u00e9api api\u00e9 REST", 1}},
       }) {
    EXPECT_EQ(replace_whole_words(text, needle, "REST"), expected) << text;
  }
}

// Seeds one known term and two meetings. Segments s1 to s3 share meeting m, while s4 holds the
// same word in another meeting and must stay untouched. Only s1 has word timings. The term table
// is emptied first, so the tests can rely on id 1 and on a count of 1.
class SpanCorrection : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("DELETE FROM vocabulary_term;"
         "INSERT INTO vocabulary_term (id, text, createdAt) VALUES (1, 'Kubectl', 1);"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended'), ('other', 1, "
         "'ended');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt, "
         "wordTimings) VALUES "
         "('s1', 'm', 'microphone', 'run cube now', 1, 2, 1, "
         "'[{\"word\":\"run\",\"startTime\":1.0,\"endTime\":1.2},"
         "{\"word\":\"cube\",\"startTime\":1.3,\"endTime\":1.6},"
         "{\"word\":\"now\",\"startTime\":1.7,\"endTime\":2.0}]'),"
         "('s2', 'm', 'system', 'cube, Cube and cubes cube', 3, 4, 1, NULL),"
         "('s3', 'm', 'system', 'cubes only', 5, 6, 1, NULL),"
         "('s4', 'other', 'system', 'cube', 1, 2, 1, NULL)");
  }

  Result<CorrectionResult> correct(CorrectTranscriptSpanRequest request) {
    // The live meeting id matches no seeded meeting: it is only handed on to the fake source,
    // which notes it together with the speaker-name flag as "live+names".
    return correct_transcript_span(pool(), request, std::string("live"), true, source_);
  }

  std::string texts() { return rows("SELECT id, text FROM segment ORDER BY id"); }

  transcript::testing::FakeEffectiveVocabulary source_;
};

// Covers the cleaning as well: " cube " is trimmed before it is compared with units 4 to 8, and
// the trimmed form is what gets stored as the alias of term 1.
TEST_F(SpanCorrection, CorrectsTheSelectionAndRelabelsItsTimings) {
  auto done = correct({"s1", " cube ", "kubectl", 4, 8, false});
  ASSERT_TRUE(done) << done.error().message;
  const CorrectionOutcome& outcome = done->outcome;
  ASSERT_EQ(outcome.changed.size(), 1u);
  // The stored spelling of the matching term goes into the text.
  EXPECT_EQ(outcome.changed[0].text, "run Kubectl now");
  EXPECT_EQ(outcome.changed[0].word_timings, R"([{"word":"run","startTime":1.0,"endTime":1.2},)"
                                             R"({"word":"Kubectl","startTime":1.3,"endTime":1.6},)"
                                             R"({"word":"now","startTime":1.7,"endTime":2.0}])");
  EXPECT_EQ(outcome.occurrences_replaced, 1u);
  EXPECT_FALSE(outcome.term_created);
  EXPECT_TRUE(outcome.alias_learned);
  EXPECT_EQ(learning_status_name(outcome.learning_status), "learned");
  EXPECT_EQ(rows("SELECT text, wordTimings FROM segment WHERE id = 's1'"),
            "run Kubectl now|" + *outcome.changed[0].word_timings);
  EXPECT_EQ(rows("SELECT termId, text FROM vocabulary_term_alias"), "1|cube");
  EXPECT_EQ(done->vocabulary.at(0).text, "Effective");
  EXPECT_EQ(source_.asked(), std::vector<std::string>{"live+names"});
}

// The request names s3, which holds only "cubes", so that line just supplies the meeting, and its
// offsets of 0 are not looked at. The count of 3 is one match in s1 and two in s2, where "Cube"
// and "cubes" stay.
TEST_F(SpanCorrection, ReplaceAllRewritesWholeWordsOfTheMeetingOnly) {
  auto done = correct({"s3", "cube", "Kubectl", 0, 0, true});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->outcome.occurrences_replaced, 3u);
  ASSERT_EQ(done->outcome.changed.size(), 2u);
  EXPECT_EQ(done->outcome.changed[1].word_timings, std::nullopt);
  EXPECT_EQ(texts(), "s1|run Kubectl now;s2|Kubectl, Cube and cubes Kubectl;s3|cubes only;s4|cube");
}

// "Qt" is refused as a term, but that comes back as a status rather than an error, so the line is
// rewritten while the term table keeps its single row.
TEST_F(SpanCorrection, ALearningVerdictStillCommitsTheText) {
  auto done = correct({"s1", "cube", "Qt", 4, 8, false});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(learning_status_name(done->outcome.learning_status), "tooShort");
  EXPECT_FALSE(done->outcome.alias_learned);
  EXPECT_EQ(rows("SELECT text FROM segment WHERE id = 's1'"), "run Qt now");
  EXPECT_EQ(rows("SELECT count(*) FROM vocabulary_term"), "1");
}

TEST_F(SpanCorrection, FailuresChangeNothing) {
  const std::string before = texts();
  struct Case {
    CorrectTranscriptSpanRequest request;
    const char* error;
  };
  // The cases stop at different stages: cleaning, loading the line, the span checks and the
  // replace-all search. "ubes" does occur in the stored text and is returned by the query, but
  // only inside "cubes", so it ends in the same error as "only cubes", which occurs nowhere.
  for (const auto& [request, error] : {
           Case{{"s1", "  ", "Kubectl", 4, 8, false}, "Nothing to correct"},
           Case{{"s1", "cube", " \n", 4, 8, false}, "Nothing to correct"},
           Case{{"ghost", "cube", "Kubectl", 4, 8, false}, "Segment ghost not found"},
           Case{{"s1", "Cube", "Kubectl", 4, 8, false}, kChanged},
           Case{{"s3", "cube", "Kubectl", 0, 4, false}, kPartial},
           Case{{"s3", "only cubes", "Kubectl", 0, 0, true},
                "\"only cubes\" not found in the transcript"},
           Case{{"s3", "ubes", "Kubectl", 0, 0, true}, "\"ubes\" not found in the transcript"},
       }) {
    auto done = correct(request);
    ASSERT_FALSE(done) << request.from;
    EXPECT_EQ(done.error().message, error);
  }
  EXPECT_EQ(texts(), before);
  // The source is consulted only after a commit, so no failed request may reach it.
  EXPECT_TRUE(source_.asked().empty());
}

// The trigger makes the alias insert fail, which happens after the line was already updated inside
// the transaction. Both the old text and the unchanged term count show that the whole correction
// was undone, not just its last step.
TEST_F(SpanCorrection, AFailedLearningStepRollsBackTheText) {
  exec("CREATE TEMP TRIGGER refuse_alias BEFORE INSERT ON vocabulary_term_alias "
       "BEGIN SELECT RAISE(ABORT, 'alias refused'); END");
  const std::string before = texts();
  auto done = correct({"s1", "cube", "Grafana", 4, 8, false});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Failed to insert alias: alias refused");
  EXPECT_EQ(texts(), before);
  EXPECT_EQ(rows("SELECT count(*) FROM vocabulary_term"), "1");
}

TEST_F(SpanCorrection, OptionsCountTheOtherWholeWordMatches) {
  struct Case {
    const char* segment;
    const char* selected;
    std::uint64_t additional;
  };
  // "cube" has one whole-word match in s1 and two in s2, so 3 less the selected one is 2. "cubes"
  // has one each in s2 and s3, leaving 1. "ube" matches no whole word and stays at 0, and s4 is
  // alone in its meeting.
  for (const auto& [segment, selected, additional] :
       {Case{"s1", "cube", 2}, Case{"s3", "cubes", 1}, Case{"s1", "run", 0}, Case{"s1", "ube", 0},
        Case{"s4", "cube", 0}}) {
    auto options = correction_options(pool(), segment, selected);
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->additional_matches, additional) << selected;
    ASSERT_EQ(options->terms.size(), 1u);
    EXPECT_EQ(options->terms[0].text, "Kubectl");
  }
  EXPECT_EQ(correction_options(pool(), "s1", " ").error().message, "Nothing to correct");
  EXPECT_EQ(correction_options(pool(), "ghost", "cube").error().message, "Segment ghost not found");
}

} // namespace
} // namespace vorma::app::transcript
