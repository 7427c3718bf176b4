/*
 * Checks the chapter list at three levels: its JSON text, the ordering and cleaning of lists in
 * memory, and the summary row in a database. The first two call the functions directly with
 * literal lists. The row tests share a fixture that adds two meetings, seed rows with SQL, go
 * through small helpers that lock the writer, and compare the table's contents afterwards.
 */
#include "app/content/chapters.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::content {
namespace {

// Compares the exact text, so a changed key order, added spaces or different quote escaping fails,
// then reads it back to show that nothing is lost on the way.
TEST(ChapterList, IsStoredCompactWithTimestampFirst) {
  const std::vector<ChapterRecord> chapters = {{"00:00:00", "Intro"}, {"00:05:30", "Plan \"B\""}};
  auto text = serialize_chapters(chapters);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, R"([{"timestamp":"00:00:00","title":"Intro"},)"
                   R"({"timestamp":"00:05:30","title":"Plan \"B\""}])");
  auto back = deserialize_chapters(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, chapters);
  EXPECT_EQ(*serialize_chapters({}), "[]");
}

TEST(ChapterList, RefusesTextThatIsNotUtf8) {
  // The byte 0xff cannot occur in UTF-8, so dumping the title fails.
  EXPECT_FALSE(serialize_chapters({{"00:00:00", "bad \xff"}}));
}

// Runs accepted and refused texts through the reader. The accepted ones show that key order,
// spaces, unknown keys, empty titles and timestamps of any form do not matter; the refused ones
// break the shape, repeat or omit a key, or are not complete JSON.
TEST(ChapterList, ReadsOnlyWellFormedLists) {
  struct Case {
    const char* text;
    std::optional<std::vector<ChapterRecord>> chapters; // nothing: an error
  };
  // The entry with "extra" nests a title inside an unknown key, which must not count as a second
  // title. "[]" in quotes is a JSON string rather than a list, and the last entry lacks its
  // closing bracket.
  const Case cases[] = {
      {"[]", std::vector<ChapterRecord>{}},
      {R"([{"title":"A","timestamp":"00:01:00"}])", std::vector<ChapterRecord>{{"00:01:00", "A"}}},
      {R"([{"timestamp":"1","title":"A","extra":{"title":[1,{"x":2}]},"n":null}])",
       std::vector<ChapterRecord>{{"1", "A"}}},
      {R"( [ {"timestamp" : "x", "title" : ""} ] )", std::vector<ChapterRecord>{{"x", ""}}},
      {R"([{"timestamp":"00:01:00"}])", std::nullopt},
      {R"([{"title":"A"}])", std::nullopt},
      {R"([{"timestamp":"1","title":"A","title":"B"}])", std::nullopt},
      {R"([{"timestamp":"1","timestamp":"2","title":"A"}])", std::nullopt},
      {R"([{"timestamp":1,"title":"A"}])", std::nullopt},
      {R"([{"timestamp":"1","title":null}])", std::nullopt},
      {R"([{"timestamp":"1","title":["A"]}])", std::nullopt},
      {R"([{"timestamp":"1","title":{"a":"A"}}])", std::nullopt},
      {R"(["00:01:00"])", std::nullopt},
      {R"([[]])", std::nullopt},
      {R"({"timestamp":"1","title":"A"})", std::nullopt},
      {R"("[]")", std::nullopt},
      {"", std::nullopt},
      {"[] x", std::nullopt},
      {"[{\"timestamp\":\"1\",\"title\":\"A\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = deserialize_chapters(c.text);
    if (c.chapters) {
      // Stops at the first mismatch, because reading the value or error below needs the result to
      // be of the expected kind.
      ASSERT_TRUE(read) << c.text << ": " << read.error().message;
      EXPECT_EQ(*read, *c.chapters) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_FALSE(read.error().message.empty()) << c.text;
    }
  }
}

// Pins the wording, while the table above only asks for some message.
TEST(ChapterList, NamesTheMissingOrRepeatedField) {
  EXPECT_EQ(deserialize_chapters(R"([{"timestamp":"1"}])").error().message,
            "missing field `title`");
  EXPECT_EQ(deserialize_chapters(R"([{"timestamp":"1","title":"A","title":"B"}])").error().message,
            "duplicate field `title`");
}

// Three chapters share 00:10:00, and Late survives because it came first in the input. Next, one
// second after Start, shows that only equal seconds collapse. The entry "bad" has no readable time
// and moves behind the timed ones.
TEST(ChapterOrder, OneChapterPerSecondInStartOrderThenTheUntimedOnesKept) {
  const std::vector<ChapterRecord> chapters = {{"00:10:00", "Late"},  {"00:00:00", "Start"},
                                               {"00:10:00", "Again"}, {"bad", "Unparsed"},
                                               {"00:00:01", "Next"},  {"00:10:00", "Thrice"}};
  EXPECT_EQ(
      sort_dedup_chapters(chapters),
      (std::vector<ChapterRecord>{
          {"00:00:00", "Start"}, {"00:00:01", "Next"}, {"00:10:00", "Late"}, {"bad", "Unparsed"}}));
  EXPECT_TRUE(sort_dedup_chapters({}).empty());
}

// Titles are trimmed but timestamps are not, so " 00:03:00" stays unreadable, as do "0:02:00" and
// "00:60:00"; these three follow the timed chapters in input order. The title made of spaces and a
// no-break space counts as blank. Budget again loses to Budget at the same second.
TEST(CleanChapters, DropsBlankTitlesKeepsBadTimestampsLastThenOrders) {
  const std::vector<ChapterRecord> chapters = {
      {"00:05:00", "  Budget \t"},  {"00:01:00", " \u00a0 "}, {"0:02:00", "Short hour"},
      {"00:60:00", "Sixty"},        {" 00:03:00", "Padded"},  {"00:00:00", "Start"},
      {"00:05:00", "Budget again"},
  };
  EXPECT_EQ(clean_chapters(chapters), (std::vector<ChapterRecord>{{"00:00:00", "Start"},
                                                                  {"00:05:00", "Budget"},
                                                                  {"0:02:00", "Short hour"},
                                                                  {"00:60:00", "Sixty"},
                                                                  {" 00:03:00", "Padded"}}));
}

class ChaptersRow : public database::testing::LibraryTest {
protected:
  // The base set-up runs first because the insert needs its database. Summary rows refer to a
  // meeting by foreign key, so m1 and m2 must exist before a test adds any.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1), ('m2', 1)");
  }

  Status write(std::string_view meeting_id, const std::vector<ChapterRecord>& chapters,
               std::optional<ChapterProvenance> provenance) {
    // The writer is a local that stays in scope until the call returns, since the connection in
    // use is obtained from it.
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return write_chapters_row(writer.connection(), meeting_id, chapters, provenance);
  }

  Result<std::optional<LatestSummary>> latest(std::string_view meeting_id, std::string_view kind) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return latest_summary_of_kind(writer.connection(), meeting_id, kind);
  }
};

// Row c is newer but of another kind, and d is newer still but belongs to m2, so ignoring either
// filter would give the wrong content. Among m1's chapters, 20 beats 10.
TEST_F(ChaptersRow, LatestOfAKindIsTheNewestRowOfThatMeeting) {
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
       "generatedByProfileName) VALUES "
       "('a', 'm1', 'chapters', 'old', 10, NULL, NULL), "
       "('b', 'm1', 'chapters', 'new', 20, 'p1', 'Local'), "
       "('c', 'm1', 'notes', 'notes', 30, NULL, NULL), "
       "('d', 'm2', 'chapters', 'other', 40, NULL, NULL)");
  auto row = latest("m1", "chapters");
  ASSERT_TRUE(row) << row.error().message;
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->content, "new");
  EXPECT_EQ((*row)->generated_by_profile_id, "p1");
  EXPECT_EQ((*row)->generated_by_profile_name, "Local");

  // m3 is not in the meeting table at all; the lookup still succeeds and gives nothing.
  auto none = latest("m3", "chapters");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
}

// With no earlier row the update changes nothing and the insert runs. The clock value differs on
// each run, so createdAt is only compared with a lower bound.
TEST_F(ChaptersRow, FirstWriteInsertsAStampedRow) {
  ASSERT_TRUE(write("m1", {{"00:00:10", "Start"}}, ChapterProvenance{"p1", "Local"}));
  EXPECT_EQ(rows("SELECT kind, content, generatedByProfileId, generatedByProfileName, "
                 "generatedByPromptId, cutOff, createdAt > 1.7e9 FROM summary"),
            R"(chapters|[{"timestamp":"00:00:10","title":"Start"}]|p1|Local|NULL|NULL|1)");
}

// Rows a and b both change, even though b is the newer one: each gets the empty list, a new time,
// and NULL for profile and prompt. Row c differs in kind and d in meeting, so both keep all their
// values.
TEST_F(ChaptersRow, LaterWritesUpdateEveryChaptersRowInPlace) {
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
       "generatedByProfileName, generatedByPromptId, generatedByPromptName) VALUES "
       "('a', 'm1', 'chapters', 'x', 10, 'p1', 'Local', 'q', 'Q'), "
       "('b', 'm1', 'chapters', 'y', 20, NULL, NULL, NULL, NULL), "
       "('c', 'm1', 'notes', 'keep', 30, 'p1', 'Local', 'q', 'Q'), "
       "('d', 'm2', 'chapters', 'keep', 40, 'p1', 'Local', NULL, NULL)");
  ASSERT_TRUE(write("m1", {}, std::nullopt));
  EXPECT_EQ(rows("SELECT id, content, createdAt > 1.7e9, generatedByProfileId, "
                 "generatedByProfileName, generatedByPromptId, generatedByPromptName "
                 "FROM summary ORDER BY id"),
            "a|[]|1|NULL|NULL|NULL|NULL;b|[]|1|NULL|NULL|NULL|NULL;"
            "c|keep|0|p1|Local|q|Q;d|keep|0|p1|Local|NULL|NULL");
}

TEST_F(ChaptersRow, ReportsEachFailingStep) {
  // 0xc3 opens a two-byte UTF-8 sequence that never continues, so serializing fails before any SQL
  // runs. A match at position 0 means the message starts with the prefix; the library's own text
  // after it is left open.
  EXPECT_EQ(write("m1", {{"00:00:00", "\xc3"}}, std::nullopt)
                .error()
                .message.rfind("Failed to serialise chapters for m1: ", 0),
            0u);
  // No row exists for this meeting, so the update passes with zero changes and the insert then
  // meets the foreign key.
  auto orphan = write("nope", {}, std::nullopt);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message, "Failed to insert chapters for nope: FOREIGN KEY constraint "
                                    "failed");
  // The trigger fires once for each row being updated, so m1 needs a row for it to abort the
  // statement.
  exec("INSERT INTO summary (id, meetingId, kind, createdAt) VALUES ('a', 'm1', 'chapters', 1);"
       "CREATE TRIGGER frozen BEFORE UPDATE ON summary BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  EXPECT_EQ(write("m1", {}, std::nullopt).error().message,
            "Failed to update chapters for m1: frozen");
  // Still only the seeded row: a failed update returns at once and does not fall through to the
  // insert.
  EXPECT_EQ(rows("SELECT count(*) FROM summary"), "1");
}

} // namespace
} // namespace vorma::app::content
