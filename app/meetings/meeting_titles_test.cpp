/*
 * Runs title writes, reads and the replaceability rule against a library database and compares the
 * rows, return values and error texts. The database tests share one fixture that inserts a single
 * meeting 'm', writes through `update_meeting_title` and reads the three title columns back as one
 * string. The rule itself is also checked as a plain function over a table of cases, with no
 * database. The last test watches the events the shell receives when no export hook is registered.
 */
#include "app/meetings/meeting_titles.h"

#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

class MeetingTitlesTest : public database::testing::LibraryTest {
protected:
  // A meeting 'm' with the given SQL literals for its three title columns.
  void meeting(std::string_view title, std::string_view human, std::string_view people,
               std::string_view state = "ended") {
    // The title values go in unquoted, so a caller can pass NULL or a blob and must quote text
    // itself; `state` is quoted here. The fixed start 42.5 is what the previous-value checks
    // expect.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, title, humanTitle, peopleTitle) "
                     "VALUES ('m', 42.5, '{}', {}, {}, {})",
                     state, title, human, people));
  }
  // Has no WHERE, so the expected strings hold only while the table has a single meeting.
  std::string titles() { return rows("SELECT title, humanTitle, peopleTitle FROM meeting"); }
  // The outer Result tells whether the database worked, the inner optional whether there was a row
  // to write; the tests check the two apart.
  Result<std::optional<PreviousTitle>> write(std::string_view title, TitleKind kind) {
    return update_meeting_title(pool(), "m", title, kind);
  }
};

TEST_F(MeetingTitlesTest, EachKindWritesItsColumns) {
  struct Case {
    const char* human;
    const char* people;
    TitleKind kind;
    const char* after;
  };
  // Title and people title both start as 'P', so a cleared, kept or rewritten peopleTitle shows as
  // NULL, P or New in the last column.
  const Case cases[] = {
      {"NULL", "'P'", TitleKind::Human, "New|New|NULL"},
      {"'Old'", "'P'", TitleKind::Plain, "New|Old|NULL"},
      {"NULL", "'P'", TitleKind::Generated, "New|NULL|NULL"},
      {"'Old'", "'P'", TitleKind::People, "New|Old|New"},
  };
  for (const auto& c : cases) {
    // `meeting` inserts the same id each time, so the row of the case before has to go first.
    exec("DELETE FROM meeting");
    meeting("'P'", c.human, c.people);
    auto previous = write("New", c.kind);
    ASSERT_TRUE(previous) << previous.error().message;
    ASSERT_TRUE(*previous);
    EXPECT_EQ(**previous, (PreviousTitle{"P", 42.5}));
    EXPECT_EQ(titles(), c.after) << static_cast<int>(c.kind);
  }
}

TEST_F(MeetingTitlesTest, GeneratedNeverReplacesAHumanTitle) {
  meeting("'Mine'", "'Mine'", "'Lee'");
  auto previous = write("Model title", TitleKind::Generated);
  ASSERT_TRUE(previous);
  EXPECT_FALSE(*previous);
  EXPECT_EQ(titles(), "Mine|Mine|Lee");
}

// The write clears peopleTitle, so "Budget" matches neither the placeholder nor a people title and
// the second check turns false.
TEST_F(MeetingTitlesTest, GeneratedOverPeopleTitleEndsTheReplaceableState) {
  meeting("'Lee'", "NULL", "'Lee'");
  ASSERT_TRUE(check_title_provenance(pool(), "m").value());
  ASSERT_TRUE(write("Budget", TitleKind::Generated));
  EXPECT_EQ(titles(), "Budget|NULL|NULL");
  EXPECT_FALSE(check_title_provenance(pool(), "m").value());
}

TEST_F(MeetingTitlesTest, MissingMeetingIsNoErrorAndWritesNothing) {
  for (auto kind : {TitleKind::Human, TitleKind::Plain, TitleKind::Generated, TitleKind::People}) {
    auto previous = write("X", kind);
    ASSERT_TRUE(previous) << previous.error().message;
    EXPECT_FALSE(*previous);
  }
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
}

// A NULL title differs from a missing meeting: the PreviousTitle is there and only its `title` is
// empty.
TEST_F(MeetingTitlesTest, NullPreviousTitleStillCarriesTheStart) {
  meeting("NULL", "NULL", "NULL");
  auto previous = write("Named", TitleKind::People);
  ASSERT_TRUE(previous && *previous);
  EXPECT_EQ(**previous, (PreviousTitle{std::nullopt, 42.5}));
}

TEST_F(MeetingTitlesTest, UpdateFailureNamesTheMeeting) {
  meeting("'T'", "NULL", "NULL");
  // The trigger aborts the UPDATE but not the read before it, so the failure comes from the write
  // itself.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF title ON meeting "
       "BEGIN SELECT RAISE(ABORT, 'no renames'); END");
  auto previous = write("X", TitleKind::Human);
  ASSERT_FALSE(previous);
  EXPECT_EQ(previous.error().message, "Failed to update title for m: no renames");
  EXPECT_EQ(titles(), "T|NULL|NULL");
}

TEST(TitleIsReplaceable, FollowsTheRuleInOrder) {
  struct Case {
    std::optional<std::string> title, human, people;
    bool replaceable;
  };
  // Matching is exact in case and spaces: "new recording" passes only when the people title equals
  // it. A human title wins even where there is no title at all.
  const Case cases[] = {
      {"New recording", std::nullopt, std::nullopt, true},
      {std::nullopt, std::nullopt, std::nullopt, true},
      {"new recording", std::nullopt, std::nullopt, false},
      {"new recording", std::nullopt, "new recording", true},
      {"New recording ", std::nullopt, std::nullopt, false},
      {std::nullopt, "Mine", std::nullopt, false},
      {"Lee", "Lee", "Lee", false},
      {"Lee/Dana", std::nullopt, "Lee/Dana", true},
      {"Budget", std::nullopt, "Lee/Dana", false},
      {"Budget", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(title_is_replaceable({c.title, c.human, c.people}), c.replaceable)
        << c.title.value_or("NULL") << " / " << c.people.value_or("NULL");
}

TEST_F(MeetingTitlesTest, ProvenanceOfScheduledOrMissingMeetingIsFalse) {
  EXPECT_FALSE(check_title_provenance(pool(), "m").value());
  // The title alone would be replaceable; only the state holds it back, as the change to 'ended'
  // shows.
  meeting("'New recording'", "NULL", "NULL", "scheduled");
  EXPECT_FALSE(check_title_provenance(pool(), "m").value());
  exec("UPDATE meeting SET state = 'ended'");
  EXPECT_TRUE(check_title_provenance(pool(), "m").value());
}

TEST_F(MeetingTitlesTest, ReadsGiveNothingForNullOrMissing) {
  EXPECT_EQ(read_meeting_title(pool(), "m").value(), std::nullopt);
  EXPECT_EQ(read_human_title(pool(), "m").value(), std::nullopt);
  meeting("NULL", "'Mine'", "NULL");
  EXPECT_EQ(read_meeting_title(pool(), "m").value(), std::nullopt);
  EXPECT_EQ(read_human_title(pool(), "m").value(), "Mine");
}

TEST_F(MeetingTitlesTest, ReadFailuresNameTheColumnAndMeeting) {
  // A blob in a text column makes the typed read fail while the row itself exists.
  meeting("x'00'", "x'00'", "NULL");
  auto title = read_meeting_title(pool(), "m");
  ASSERT_FALSE(title);
  EXPECT_TRUE(title.error().message.starts_with("Failed to read title for m: "));
  auto human = read_human_title(pool(), "m");
  ASSERT_FALSE(human);
  EXPECT_TRUE(human.error().message.starts_with("Failed to read human title for m: "));
  // `read_titles` wants a connection, so the writer is taken here, after the two pool reads are
  // done with it.
  auto writer = pool().lock_writer();
  auto all = read_titles(writer->connection(), "m");
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().message.starts_with("Failed to read titles for m: "));
}

// Inside this unnamed namespace the name means the fixture and hides the enum from the header, so
// the calls below rely on the default argument.
class TitleAnnouncement : public commands::testing::LibraryCommandTest {};

TEST_F(TitleAnnouncement, WithoutAnExportHookTheWindowsStillHearOfTheNewTitle) {
  refresh_exports_after_rename(app_, state_, "m", "Plan", {"Old", 42.5});
  refresh_exports_after_rename(app_, state_, "m", "Plan", {std::nullopt, 42.5});
  const auto sent = shell_.emitted_text();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0],
            R"(meeting:title_updated {"meetingId":"m","title":"Plan","previousTitle":"Old"})");
  EXPECT_EQ(sent[1],
            R"(meeting:title_updated {"meetingId":"m","title":"Plan","previousTitle":null})");
}

} // namespace
} // namespace vorma::app::meetings
