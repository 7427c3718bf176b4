/*
 * Checks the edits of one transcript line, first the pure functions that count UTF-16 units and
 * divide word timings, then the calls that write to the library. The pure tests run tables of
 * cases, with both expected halves and, for a split, the expected time. The database tests share a
 * fixture that stores one line, s, before each test; they reshape it with SQL where needed, make
 * the call and compare stored rows as text, with '|' between columns and ';' between rows.
 */
#include "app/transcript/segment_edits.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

// Bytes and units differ outside ASCII: the word ending in é has 5 bytes but 4 units, so an offset
// counted in bytes would cut elsewhere. The trailing space counts too.
TEST(Utf16Length, CountsCodeUnitsOfEachCharacter) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("one two "), 8u);
  EXPECT_EQ(utf16_length("caf\xC3\xA9"), 4u);      // é: one unit, two bytes
  EXPECT_EQ(utf16_length("\xE2\x82\xAC"), 1u);     // €: one unit, three bytes
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u); // an emoji: a surrogate pair
}

// Laid out one space apart, the words start at positions 0, 4 and 8. Half-second pauses separate
// them, so a split time of 3.0 is the third word's start and not the second word's end at 2.5.
constexpr const char* kThreeWords =
    R"([{"word":"one","startTime":1.0,"endTime":1.5},{"word":"two","startTime":2.0,"endTime":2.5},)"
    R"({"word":"three","startTime":3.0,"endTime":3.5}])";

TEST(SplitWordTimings, DividesAtTheCaretInUtf16Units) {
  struct Case {
    const char* name;
    std::optional<std::string> timings;
    std::uint64_t offset;
    // An empty optional stands for NULL, which is different from "[]", the list of a side that got
    // no words.
    std::optional<std::string> first;
    std::optional<std::string> second;
    double split_time;
  };
  const std::string one = R"({"word":"one","startTime":1.0,"endTime":1.5})";
  const std::string two = R"({"word":"two","startTime":2.0,"endTime":2.5})";
  const std::string three = R"({"word":"three","startTime":3.0,"endTime":3.5})";
  // An emoji word takes two units, so "b" starts at 3 and "c" at 5: offset 4 cuts before "c".
  const std::string wide =
      R"([{"word":"😀","startTime":0.0,"endTime":1.0},{"word":"b","startTime":1.0,"endTime":2.0},)"
      R"({"word":"c","startTime":2.0,"endTime":3.0}])";
  // Offset 8 is not below the third word's start at 8, so that word moves; offset 9 keeps it. The
  // split time is the start of the first word that moves, or the end of the last word when none
  // does (3.5). Without a usable list it is the middle, (0 + 4) / 2 = 2.0.
  const Case cases[] = {
      {"before the third word", kThreeWords, 8, "[" + one + "," + two + "]", "[" + three + "]",
       3.0},
      {"offset 1 keeps the first word", kThreeWords, 1, "[" + one + "]",
       "[" + two + "," + three + "]", 2.0},
      {"offset 0 gives every word away", kThreeWords, 0, "[]",
       "[" + one + "," + two + "," + three + "]", 1.0},
      {"past the last word's start", kThreeWords, 9, "[" + one + "," + two + "," + three + "]",
       "[]", 3.5},
      {"no timings", std::nullopt, 3, std::nullopt, std::nullopt, 2.0},
      {"an empty list", "[]", 3, std::nullopt, std::nullopt, 2.0},
      {"not a list", R"({"word":"x"})", 3, std::nullopt, std::nullopt, 2.0},
      {"not JSON", "garbage", 3, std::nullopt, std::nullopt, 2.0},
      {"a surrogate pair counts two", wide, 4,
       R"([{"word":"😀","startTime":0.0,"endTime":1.0},{"word":"b","startTime":1.0,"endTime":2.0}])",
       R"([{"word":"c","startTime":2.0,"endTime":3.0}])", 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A line from 0:00 to 0:04, holding every word of the cases.
    auto halves = split_word_timings(c.timings, 0.0, 4.0, c.offset);
    EXPECT_EQ(halves.first, c.first);
    EXPECT_EQ(halves.second, c.second);
    EXPECT_EQ(halves.split_time, c.split_time);
  }
}

// A split in a line from 0:30 to 0:40. A Chinese run is one word: a split
// inside it cuts its timing, each piece taking the share of the span its
// characters take. Lines stored with words outside their span (an edit once
// gave new words time 0 of the meeting) still split inside the line, their
// words keeping the times they hold.
TEST(SplitWordTimings, CutsAOneWordLineAndStaysInsideTheLine) {
  struct Case {
    const char* name;
    std::string timings;
    std::uint64_t offset;
    std::optional<std::string> first;
    std::optional<std::string> second;
    double split_time;
  };
  const std::string zero_one = R"({"word":"one","startTime":0.0,"endTime":0.0})";
  const std::string zero_two = R"({"word":"two","startTime":0.0,"endTime":0.0})";
  const std::string late_one = R"({"word":"one","startTime":50.0,"endTime":51.0})";
  const std::string late_two = R"({"word":"two","startTime":52.0,"endTime":53.0})";
  // A cut word shares its span by units: 1 of 4 over 10 seconds gives 30 + 2.5 = 32.5, and 2 of 5
  // over 5 seconds gives 32. Inside a surrogate pair the time still follows the offset (1 of 4
  // over 4 seconds, 31.0), but the pair moves whole and leaves the first text empty.
  const Case cases[] = {
      {"a Chinese run", R"([{"word":"你好世界","startTime":30.0,"endTime":40.0}])", 1,
       R"([{"word":"你","startTime":30.0,"endTime":32.5}])",
       R"([{"word":"好世界","startTime":32.5,"endTime":40.0}])", 32.5},
      {"a Latin word", R"([{"word":"hello","startTime":30.0,"endTime":35.0}])", 2,
       R"([{"word":"he","startTime":30.0,"endTime":32.0}])",
       R"([{"word":"llo","startTime":32.0,"endTime":35.0}])", 32.0},
      // "😀" takes two units: offset 2 cuts after it, 1 (inside the pair) before it.
      {"after a surrogate pair", R"([{"word":"😀ab","startTime":30.0,"endTime":34.0}])", 2,
       R"([{"word":"😀","startTime":30.0,"endTime":32.0}])",
       R"([{"word":"ab","startTime":32.0,"endTime":34.0}])", 32.0},
      {"inside a surrogate pair", R"([{"word":"😀ab","startTime":30.0,"endTime":34.0}])", 1,
       R"([{"word":"","startTime":30.0,"endTime":31.0}])",
       R"([{"word":"😀ab","startTime":31.0,"endTime":34.0}])", 31.0},
      {"at the word's end, kept whole", R"([{"word":"你好","startTime":30.0,"endTime":40.0}])", 2,
       R"([{"word":"你好","startTime":30.0,"endTime":40.0}])", "[]", 40.0},
      {"words stored at 0:00", "[" + zero_one + "," + zero_two + "]", 4, "[" + zero_one + "]",
       "[" + zero_two + "]", 30.0},
      {"one word stored at 0:00", R"([{"word":"你好世界","startTime":0.0,"endTime":0.0}])", 2,
       R"([{"word":"你好","startTime":0.0,"endTime":0.0}])",
       R"([{"word":"世界","startTime":0.0,"endTime":0.0}])", 30.0},
      {"words stored after the line", "[" + late_one + "," + late_two + "]", 4,
       "[" + late_one + "]", "[" + late_two + "]", 40.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Word times outside the line are held to 30..40 for the split alone: a next word at 0.0 gives
    // 30.0, one at 52.0 gives 40.0.
    auto halves = split_word_timings(c.timings, 30.0, 40.0, c.offset);
    EXPECT_EQ(halves.first, c.first);
    EXPECT_EQ(halves.second, c.second);
    EXPECT_EQ(halves.split_time, c.split_time);
  }
}

// Its line runs from 1 to 4 seconds and has its voice-match columns filled, so a split that failed
// to clear one of them would show.
class SegmentEdits : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 0, 'ended');"
         "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 4);"
         "INSERT INTO speaker (id, label, color) VALUES ('bob', 'Bob', 5)");
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, embedding, createdAt, wordTimings, manualAssignment, important, "
                     "redacted, assignmentKind, embeddingWindowStartSec, embeddingWindowLenSec, "
                     "embeddingAmbiguous, language, confidence, runnerUpSpeakerId, "
                     "runnerUpMargin, matchRule, copied) VALUES ('s', 'm', 'ana', 'system', "
                     "'one two three', 1, 4, x'0102', 100.5, '{}', 1, 1, 0, 'manual', 3, 5, 1, "
                     "'en', 0.9, 'bob', 0.2, 'flat', 1)",
                     kThreeWords));
  }

  // Gives the columns in a fixed order that the expectations rely on. The embedding is reduced to
  // 1 for NULL, and word timings are left out, so tests that need them query them separately.
  std::string line(std::string_view id) {
    return rows(fmt::format("SELECT id, speakerId, source, text, startTime, endTime, "
                            "embedding IS NULL, createdAt, manualAssignment, important, redacted, "
                            "assignmentKind, embeddingWindowStartSec, embeddingWindowLenSec, "
                            "embeddingAmbiguous, language, confidence, runnerUpSpeakerId, "
                            "runnerUpMargin, matchRule, copied FROM segment WHERE id = '{}'",
                            id));
  }
};

TEST_F(SegmentEdits, SplitDividesTextTimesAndWordsAndClearsTheVoiceMatch) {
  auto added = split_segment(pool(), "s", "n", "one two ", "three", 8);
  ASSERT_TRUE(added) << added.error().message;

  // From the embedding on, the 1 says it is gone, the window, confidence, runner-up and rule are
  // NULL, and the ambiguous mark has dropped from 1 to 0. The attribution stays manual.
  EXPECT_EQ(line("s"), "s|ana|system|one two |1.0|3.0|1|100.5|1|1|0|manual|NULL|NULL|0|en|NULL|"
                       "NULL|NULL|NULL|1");
  EXPECT_EQ(line("n"), "n|ana|system|three|3.0|4.0|1|100.5|1|1|0|manual|NULL|NULL|0|en|NULL|"
                       "NULL|NULL|NULL|1");
  EXPECT_EQ(rows("SELECT wordTimings FROM segment ORDER BY startTime"),
            R"([{"word":"one","startTime":1.0,"endTime":1.5},{"word":"two","startTime":2.0,)"
            R"("endTime":2.5}];[{"word":"three","startTime":3.0,"endTime":3.5}])");

  // The speaker colour is null although Ana has colour 4, because the line is returned as
  // inserted. Word timings travel as a string inside the JSON, hence the escaped quotes.
  EXPECT_EQ(write_segment_json(*added).dump(),
            R"({"id":"n","meetingId":"m","speakerId":"ana","source":"system","text":"three",)"
            R"("startTime":3.0,"endTime":4.0,"createdAt":100.5,)"
            R"("wordTimings":"[{\"word\":\"three\",\"startTime\":3.0,\"endTime\":3.5}]",)"
            R"("manualAssignment":true,"important":true,"redacted":false,)"
            R"("assignmentKind":"manual","speakerColor":null,"embeddingWindowStartSec":null,)"
            R"("embeddingWindowLenSec":null,"embeddingAmbiguous":false,"language":"en",)"
            R"("confidence":null,"runnerUp":null})");
}

TEST_F(SegmentEdits, SplitOfALineStoredWithTimesAt0KeepsBothPiecesInsideIt) {
  exec("UPDATE segment SET text = '你好世界', startTime = 30, endTime = 40, "
       "wordTimings = '[{\"word\":\"你好世界\",\"startTime\":0.0,\"endTime\":0.0}]'");
  ASSERT_TRUE(split_segment(pool(), "s", "n", "你好", "世界", 2));
  // The word's time of 0 is lifted to the line's start, so the first half has no length and the
  // second takes the whole span. Both start at 30, so endTime is needed to fix the order.
  EXPECT_EQ(rows("SELECT id, text, startTime, endTime FROM segment ORDER BY startTime, endTime"),
            "s|你好|30.0|30.0;n|世界|30.0|40.0");
}

TEST_F(SegmentEdits, SplitOfAOneWordLineCutsItsTiming) {
  exec("UPDATE segment SET text = '你好世界', startTime = 30, endTime = 40, "
       "wordTimings = '[{\"word\":\"你好世界\",\"startTime\":30.0,\"endTime\":40.0}]'");
  // Two of four units over 10 seconds is 5, so the lines and the cut word both divide at 35.
  ASSERT_TRUE(split_segment(pool(), "s", "n", "你好", "世界", 2));
  EXPECT_EQ(rows("SELECT id, text, startTime, endTime, wordTimings FROM segment ORDER BY "
                 "startTime"),
            R"(s|你好|30.0|35.0|[{"word":"你好","startTime":30.0,"endTime":35.0}];)"
            R"(n|世界|35.0|40.0|[{"word":"世界","startTime":35.0,"endTime":40.0}])");
}

TEST_F(SegmentEdits, SplitWithoutWordTimingsCutsInTheMiddle) {
  exec("UPDATE segment SET wordTimings = NULL, copied = 0");
  // The empty first text is stored as it is. With no timings the offset does not affect the time,
  // which is (1 + 4) / 2 = 2.5.
  auto added = split_segment(pool(), "s", "n", "", "everything", 0);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(rows("SELECT id, text, startTime, endTime, wordTimings, copied FROM segment ORDER BY "
                 "startTime"),
            "s||1.0|2.5|NULL|0;n|everything|2.5|4.0|NULL|0");
}

TEST_F(SegmentEdits, SplitFailuresLeaveTheLibraryAsItWas) {
  const std::string before = line("s");
  auto missing = split_segment(pool(), "nope", "n", "a", "b", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Failed to fetch original segment nope: Query returned no rows");

  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
       "('taken', 'm', 'system', 'x', 9, 10, 1)");
  // The new id already belongs to a line, so the insert fails inside the transaction, and s must
  // keep its old text and end time. Only the start of the message is compared, as the rest is the
  // database's wording.
  auto taken = split_segment(pool(), "s", "taken", "one ", "two three", 4);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().message.starts_with("Failed to insert split segment taken: "))
      << taken.error().message;
  EXPECT_EQ(line("s"), before);
  EXPECT_EQ(rows("SELECT text FROM segment WHERE id = 'taken'"), "x");
}

TEST_F(SegmentEdits, TextUpdateStoresExactlyWhatItIsGiven) {
  struct Case {
    const char* text;
    std::optional<std::string> timings;
    const char* stored;
  };
  // Timings are stored as text, so startTime 1 does not become 1.0, and an empty string stays
  // distinct from NULL. The cases overwrite the same line in turn.
  const Case cases[] = {
      {"  new words ", R"([{"word":"new","startTime":1,"endTime":2}])",
       R"(  new words |[{"word":"new","startTime":1,"endTime":2}])"},
      {"", std::string(), "|"},
      {"kept", std::nullopt, "kept|NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(update_segment_text(pool(), "s", c.text, c.timings));
    EXPECT_EQ(rows("SELECT text, wordTimings FROM segment WHERE id = 's'"), c.stored);
  }
  EXPECT_TRUE(update_segment_text(pool(), "nobody", "x", std::nullopt));
}

TEST_F(SegmentEdits, AnnotationUpdateStoresBothFlags) {
  // The line starts with important 1 and redacted 0, so both calls flip both flags and swapped
  // arguments would show.
  ASSERT_TRUE(update_segment_annotations(pool(), "s", false, true));
  EXPECT_EQ(rows("SELECT important, redacted FROM segment WHERE id = 's'"), "0|1");
  ASSERT_TRUE(update_segment_annotations(pool(), "s", true, false));
  EXPECT_EQ(rows("SELECT important, redacted FROM segment WHERE id = 's'"), "1|0");
  EXPECT_TRUE(update_segment_annotations(pool(), "nobody", true, true));
}

} // namespace
} // namespace vorma::app::transcript
