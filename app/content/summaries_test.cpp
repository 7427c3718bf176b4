/*
 * Checks the stored summaries and chapter list against a library database, then the time-stamp,
 * JSON and sort rules without one. The database tests share a fixture that holds a single meeting
 * "m"; they write through the functions under test or with raw SQL, then read back both through
 * the API and as plain column text, so that a fault in the reading code cannot hide one in the
 * writing code. The chapter tests turn on one distinction: a row with a generating profile may be
 * overwritten by an automatic run, while a readable row without one belongs to the user. The rule
 * tests at the end are tables of inputs and expected answers.
 */
#include "app/content/summaries.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::content {
namespace {

class SummariesTest : public database::testing::LibraryTest {
protected:
  // The base set-up runs first because the insert needs its database. The meeting row is there for
  // the summary rows to refer to.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended')");
  }

  // Fills in each provenance field, so the equality check after a round trip would notice any of
  // them being dropped or swapped. Tests that need a cut-off summary set the flag on the returned
  // copy.
  static Summary notes(std::string id, double created_at, std::string content) {
    return Summary{.id = std::move(id),
                   .meeting_id = "m",
                   .kind = "notes",
                   .content = std::move(content),
                   .created_at = created_at,
                   .generated_by_profile_id = "p1",
                   .generated_by_profile_name = "Local",
                   .generated_by_prompt_id = "q1",
                   .generated_by_prompt_name = "Brief",
                   .cut_off = false};
  }

  // createdAt is part of the text so that a save which rewrote the same content with a new time
  // would still show up as a change.
  std::string chapters_row() {
    return rows("SELECT content, generatedByProfileId, createdAt FROM summary "
                "WHERE kind = 'chapters'");
  }

  const std::vector<ChapterRecord> kOne{{"00:01:00", "Intro"}};
  const std::vector<ChapterRecord> kTwo{{"00:02:00", "Later"}};
  const ChapterProvenance kModel{"p1", "Local"};
};

TEST_F(SummariesTest, TheNewestNotesRowWinsAndRoundTrips) {
  auto none = list_summaries(pool(), "m");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);

  auto older = notes("s1", 10, "old");
  auto newer = notes("s2", 20, "new");
  newer.cut_off = true;
  // The newer row goes in first, so a query that relied on insertion order instead of createdAt
  // would answer "s1" and fail.
  ASSERT_TRUE(insert_summary(pool(), newer));
  ASSERT_TRUE(insert_summary(pool(), older));
  // This chapters row is later (99) than both notes rows (10 and 20), so the newest row is the
  // right answer only when the query also filters by kind.
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) "
       "VALUES ('c', 'm', 'chapters', '[]', 99)");
  EXPECT_EQ(rows("SELECT id, cutOff FROM summary WHERE kind = 'notes' ORDER BY id"),
            "s1|NULL;s2|1");

  auto latest = list_summaries(pool(), "m");
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ(**latest, newer);

  // Adding "s1" again clashes on the id and must fail rather than overwrite. Only the prefix is
  // compared, since the rest is the database's own wording.
  auto duplicate = insert_summary(pool(), older);
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().message.starts_with("Failed to insert summary s1: "));
}

TEST_F(SummariesTest, EditingChangesOnlyTheNewestAndClearsItsCutOff) {
  auto newer = notes("s2", 20, "new");
  newer.cut_off = true;
  ASSERT_TRUE(insert_summary(pool(), notes("s1", 10, "old")));
  ASSERT_TRUE(insert_summary(pool(), newer));

  ASSERT_TRUE(update_summary_content(pool(), "m", "edited"));
  // "s1" is untouched. "s2" has the new text and a cleared mark, but still its time 20.0 and
  // profile p1: an edit does not count as a new run.
  EXPECT_EQ(rows("SELECT id, content, cutOff, createdAt, generatedByProfileId FROM summary "
                 "ORDER BY id"),
            "s1|old|NULL|10.0|p1;s2|edited|NULL|20.0|p1");

  auto missing = update_summary_content(pool(), "nobody", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No summary found for meeting nobody");
}

TEST_F(SummariesTest, FetchChaptersTreatsUnreadableContentAsAbsent) {
  auto none = fetch_chapters(pool(), "m");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The content is valid JSON but an object, not a list, so this reaches the shape check and not
  // just the parse failure.
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) "
       "VALUES ('c', 'm', 'chapters', '{\"not\":\"a list\"}', 1)");
  auto unreadable = fetch_chapters(pool(), "m");
  ASSERT_TRUE(unreadable) << unreadable.error().message;
  EXPECT_FALSE(*unreadable);

  // The unreadable row does not block a later write: it is overwritten and can be read again.
  ASSERT_TRUE(replace_chapters(pool(), "m", kOne, kModel));
  auto read = fetch_chapters(pool(), "m");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, kOne);
}

// One case for each route through the keep check. '[]' parses as an empty chapter list, so an
// unstamped '[]' is still the user's and is kept, while 'oops' does not parse and is replaced
// although it has no stamp.
TEST_F(SummariesTest, SaveChaptersKeepsOnlyTheUsersReadableChapters) {
  struct Case {
    const char* name;
    const char* existing; // SQL VALUES for the row before the save, or null for none
    ChapterSaveOutcome outcome;
  } cases[] = {
      {"no row", nullptr, ChapterSaveOutcome::Written},
      {"stamped", "('c', 'm', 'chapters', '[]', 5, 'old', 'Old')", ChapterSaveOutcome::Replaced},
      {"user's own", "('c', 'm', 'chapters', '[]', 5, NULL, NULL)", ChapterSaveOutcome::Kept},
      {"unreadable, unstamped", "('c', 'm', 'chapters', 'oops', 5, NULL, NULL)",
       ChapterSaveOutcome::Replaced},
  };
  for (const auto& c : cases) {
    // A row left by the previous case would change the outcome of the next one, so each starts
    // from an empty table.
    exec("DELETE FROM summary");
    if (c.existing)
      exec(std::string("INSERT INTO summary (id, meetingId, kind, content, createdAt, "
                       "generatedByProfileId, generatedByProfileName) VALUES ") +
           c.existing);
    const std::string before = chapters_row();
    auto saved = save_chapters(pool(), "m", kOne, kModel);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().message;
    EXPECT_EQ(*saved, c.outcome) << c.name;
    // A kept row must be identical down to its createdAt of 5. In the other cases the query has no
    // filter, so a second row left beside the new one would also fail the comparison.
    if (c.outcome == ChapterSaveOutcome::Kept) {
      EXPECT_EQ(chapters_row(), before) << c.name;
    } else {
      EXPECT_EQ(rows("SELECT content, generatedByProfileId, generatedByProfileName FROM summary"),
                R"([{"timestamp":"00:01:00","title":"Intro"}]|p1|Local)")
          << c.name;
    }
  }
}

TEST_F(SummariesTest, AUserEditIsUnstampedUntilARegeneration) {
  ASSERT_TRUE(save_edited_chapters(pool(), "m", kOne));
  // The NULL profile is what makes the automatic save below answer Kept.
  EXPECT_EQ(rows("SELECT generatedByProfileId FROM summary"), "NULL");
  auto kept = save_chapters(pool(), "m", kTwo, kModel);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, ChapterSaveOutcome::Kept);

  ASSERT_TRUE(replace_chapters(pool(), "m", kTwo, kModel));
  // A count of 1 shows that the regeneration overwrote the edited row instead of adding one, and
  // p1 shows that it is stamped again, so a later automatic run may replace it.
  EXPECT_EQ(rows("SELECT count(*), generatedByProfileId FROM summary"), "1|p1");
  auto read = fetch_chapters(pool(), "m");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, kTwo);
}

TEST(ChapterTimestamp, OnlyTwoDigitHoursMinutesAndSeconds) {
  // 01:05:30 is 1*3600 + 5*60 + 30 = 3930, and 99:59:59 is 356400 + 3540 + 59 = 359999, the
  // largest value the form allows. The refused texts cover missing, short, long and extra fields,
  // values of 60, a leading space, a letter and a sign.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"01:05:30", 3930},          {"00:00:00", 0},
      {"99:59:59", 359999},        {"5:00", std::nullopt},
      {"05:00", std::nullopt},     {"1:05:30", std::nullopt},
      {"001:05:30", std::nullopt}, {"00:60:00", std::nullopt},
      {"00:00:60", std::nullopt},  {"00:01:02:03", std::nullopt},
      {"", std::nullopt},          {" 00:01:00", std::nullopt},
      {"0a:01:00", std::nullopt},  {"-1:01:00", std::nullopt},
  };
  for (const auto& [text, seconds] : cases)
    EXPECT_EQ(parse_chapter_timestamp(text), seconds) << '"' << text << '"';
}

TEST(ChapterFromJson, TrimsAndRequiresAParsableStartAndATitle) {
  EXPECT_EQ(chapter_from_json(Json{{"timestamp", " 00:05:00 "}, {"title", "  Plan \n"}}),
            (ChapterRecord{"00:05:00", "Plan"}));
  // In order: a start that does not parse, a title that is empty once trimmed, a missing title, a
  // start given as a number, and an array where an object is needed.
  const Json refused[] = {
      Json{{"timestamp", "5:00"}, {"title", "Plan"}},
      Json{{"timestamp", "00:05:00"}, {"title", "   "}},
      Json{{"timestamp", "00:05:00"}},
      Json{{"timestamp", 300}, {"title", "Plan"}},
      Json::array({"00:05:00", "Plan"}),
  };
  for (const auto& value : refused)
    EXPECT_FALSE(chapter_from_json(value)) << value.dump();
}

TEST(ChapterOrder, StableByStartWithUnparsableAsZero) {
  std::vector<ChapterRecord> chapters{{"00:05:00", "five"},
                                      {"00:01:30", "first 1:30"},
                                      {"bad", "unparsable"},
                                      {"00:01:30", "second 1:30"},
                                      {"00:00:00", "zero"}};
  sort_chapters(chapters);
  std::vector<std::string> titles;
  for (const auto& c : chapters)
    titles.push_back(c.title);
  // The starts are 300, 90, 0 (for "bad"), 90 and 0 seconds. Equal starts keep their input order,
  // so "unparsable" stays ahead of "zero" and the two 1:30 chapters do not swap.
  EXPECT_EQ(titles,
            (std::vector<std::string>{"unparsable", "zero", "first 1:30", "second 1:30", "five"}));
  // 1*60 + 30 = 90, and the original text is kept beside it. Unlike the sort, this function gives
  // nothing for a bad stamp instead of counting it as 0.
  EXPECT_EQ(chapter_with_seconds({"00:01:30", "x"}), (TimedChapter{90, "00:01:30", "x"}));
  EXPECT_FALSE(chapter_with_seconds({"1:30", "x"}));
}

} // namespace
} // namespace vorma::app::content
