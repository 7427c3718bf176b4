/*
 * Runs apply_meeting_edit against a library database holding one meeting, 'm1', and checks both
 * the returned outcome and the stored rows. The two are checked separately because some edits
 * rewrite a row while reporting no change. Stored state is compared as text from `rows`, with "|"
 * between columns, ";" between rows and NULL spelled out. The last tests make a late step fail and
 * expect the earlier writes to be gone.
 */
#include "app/meetings/meeting_edit.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

// 'm1' starts with title and peopleTitle set but humanTitle and humanNotes NULL, which the title
// and notes tests depend on.
class MeetingEditTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // The base fixture has to be set up before `exec` can insert into its database.
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, peopleTitle, startedAt) "
         "VALUES ('m1', 'Standup', 'Standup', 100)");
  }

  // Hands back the raw result, for tests that expect an error or another meeting id.
  Result<MeetingEditOutcome> apply(const MeetingEdit& edit, std::string_view id = "m1") {
    return apply_meeting_edit(pool(), id, edit);
  }

  // For edits that must succeed. A failure is recorded with its message, and a default outcome is
  // returned so that the test goes on instead of reading an empty result.
  MeetingEditOutcome applied(const MeetingEdit& edit) {
    auto outcome = apply(edit);
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? *outcome : MeetingEditOutcome{};
  }
};

TEST_F(MeetingEditTest, UnknownMeetingIsNotFound) {
  MeetingEdit edit;
  // The edit asks for a real change, so the error comes from the missing meeting and not from an
  // empty request.
  edit.notes = "x";
  auto outcome = apply(edit, "missing");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "not found");
}

TEST_F(MeetingEditTest, EmptyEditChangesNothing) {
  auto outcome = applied({});
  EXPECT_FALSE(outcome.previous_title);
  EXPECT_FALSE(outcome.notes_changed || outcome.summary_changed || outcome.chapters_changed);
  EXPECT_TRUE(outcome.tags_added.empty() && outcome.tags_removed.empty());
}

TEST_F(MeetingEditTest, SameTitleWithoutHumanTitleIsWrittenAsHumanTitle) {
  MeetingEdit edit;
  edit.title = "Standup";
  auto outcome = applied(edit);
  // The previous title carries the meeting's startedAt, 100, along with the old text.
  EXPECT_EQ(outcome.previous_title, (PreviousTitle{"Standup", 100}));
  // Writing a human title also clears peopleTitle.
  EXPECT_EQ(rows("SELECT title, humanTitle, peopleTitle FROM meeting"), "Standup|Standup|NULL");

  // Now both columns hold it: nothing more to write.
  auto again = applied(edit);
  EXPECT_FALSE(again.previous_title);
}

TEST_F(MeetingEditTest, NewTitleReplacesTheOld) {
  MeetingEdit edit;
  edit.title = "Planning";
  auto outcome = applied(edit);
  EXPECT_EQ(outcome.previous_title, (PreviousTitle{"Standup", 100}));
  EXPECT_EQ(rows("SELECT title, humanTitle, peopleTitle FROM meeting"), "Planning|Planning|NULL");
}

TEST_F(MeetingEditTest, NotesCompareAgainstNullAsEmpty) {
  MeetingEdit edit;
  edit.notes = "";
  // NULL against "" counts as equal, so the column must still be NULL afterwards and not an empty
  // text.
  EXPECT_FALSE(applied(edit).notes_changed);
  EXPECT_EQ(rows("SELECT humanNotes FROM meeting"), "NULL");

  edit.notes = "Follow up";
  EXPECT_TRUE(applied(edit).notes_changed);
  // The same edit a second time finds its own text stored and reports nothing.
  EXPECT_FALSE(applied(edit).notes_changed);
  EXPECT_EQ(rows("SELECT humanNotes FROM meeting"), "Follow up");
}

TEST_F(MeetingEditTest, SummaryIsCreatedOnceThenLeftAlone) {
  MeetingEdit edit;
  edit.summary = "## Notes";
  EXPECT_TRUE(applied(edit).summary_changed);
  EXPECT_FALSE(applied(edit).summary_changed);
  // 36 is the length of a UUID in text form. The createdAt comparison prints 1 for a row stamped
  // with the current time, without fixing the exact second.
  EXPECT_EQ(rows("SELECT length(id), kind, content, generatedByProfileId, cutOff, "
                 "createdAt > 1.7e9 FROM summary"),
            "36|notes|## Notes|NULL|NULL|1");
}

TEST_F(MeetingEditTest, SummaryEditChangesTheNewestRowAndClearsItsCutOff) {
  // Three rows, one trap each: 'old' must keep its text and mark, 'new' is the target, and 'ch' is
  // the newest of all but of another kind.
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt, cutOff) VALUES "
       "('old', 'm1', 'notes', 'first', 10, 1), ('new', 'm1', 'notes', 'second', 20, 1), "
       "('ch', 'm1', 'chapters', '[]', 30, NULL)");
  MeetingEdit edit;
  edit.summary = "edited";
  EXPECT_TRUE(applied(edit).summary_changed);
  EXPECT_EQ(rows("SELECT id, content, cutOff, createdAt FROM summary ORDER BY createdAt"),
            "old|first|1|10.0;new|edited|NULL|20.0;ch|[]|NULL|30.0");
}

// Each case stores at most one chapters row, applies a list and checks the reported change apart
// from the stored result. In "equal stamped list loses its author" the outcome is false although
// the row was rewritten; in "unreadable unstamped, empty list" the outcome is false and
// "garbage|p1" shows that the row was not touched.
TEST_F(MeetingEditTest, ChaptersAreWrittenOnlyWhenTheStoredListOrItsAuthorChanges) {
  const std::string a = R"([{"timestamp":"00:00:00","title":"A"}])";
  const std::vector<content::ChapterRecord> list_a = {{"00:00:00", "A"}};
  const std::vector<content::ChapterRecord> list_b = {{"00:01:00", "B"}};
  struct Case {
    const char* what;
    std::optional<std::string> stored; // content of the chapters row; nothing: no row
    bool stamped;
    std::vector<content::ChapterRecord> edit;
    bool changed;
    std::string after; // content, profile; "" when no row
  };
  const Case cases[] = {
      {"no row, empty list", std::nullopt, false, {}, false, ""},
      {"no row, a list", std::nullopt, false, list_a, true, a + "|NULL"},
      {"equal unstamped list", a, false, list_a, false, a + "|p1"},
      {"equal stamped list loses its author", a, true, list_a, false, a + "|NULL"},
      {"another list", a, false, list_b, true, R"([{"timestamp":"00:01:00","title":"B"}]|NULL)"},
      {"an empty list over a list", a, true, {}, true, "[]|NULL"},
      {"unreadable unstamped, empty list", "garbage", false, {}, false, "garbage|p1"},
      {"unreadable stamped, empty list", "garbage", true, {}, false, "[]|NULL"},
      {"unreadable unstamped, a list", "garbage", false, list_a, true, a + "|NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM summary");
    // The writer is locked only within this block; it must be released before `applied`, which
    // locks the writer itself.
    if (c.stored) {
      // An unstamped row keeps a profile name only to show whether it was rewritten.
      auto writer = pool().lock_writer();
      ASSERT_TRUE(writer);
      auto stmt = (*writer)->prepare(
          "INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
          "generatedByProfileName) VALUES ('c1', 'm1', 'chapters', ?1, 5, ?2, 'p1')");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind_all(*c.stored, c.stamped ? std::optional<std::string>("p1")
                                                      : std::optional<std::string>()));
      ASSERT_TRUE(stmt->run());
    }
    MeetingEdit edit;
    edit.chapters = c.edit;
    EXPECT_EQ(applied(edit).chapters_changed, c.changed);
    // A surviving "p1" proves that the row was left alone, NULL that it was rewritten. With no row
    // the text is empty.
    EXPECT_EQ(rows("SELECT content, generatedByProfileName FROM summary"), c.after);
  }
}

TEST_F(MeetingEditTest, TagsAreAttachedAndDetachedByName) {
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Sales', 3, 1), "
       "('t2', 'Other', 4, 1);"
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 5)");
  MeetingEdit edit;
  // Only the first "Work" adds a link: "sales" matches the linked 'Sales' whatever its case, and
  // the second "Work" meets the link just made.
  edit.add_tags = {"Work", "sales", "Work"};
  auto added = applied(edit);
  EXPECT_EQ(added.tags_added, std::vector<std::string>{"Work"});
  // The 0 for Sales shows that its addedAt is still 5 and was not renewed.
  EXPECT_EQ(rows("SELECT t.name, t.hue, mt.addedAt > 1.7e9 FROM meeting_tag mt "
                 "JOIN tag t ON t.id = mt.tagId ORDER BY t.name"),
            "Sales|3|0;Work|264|1");

  MeetingEdit removal;
  // In order: no such tag, a tag without a link to this meeting, a match in other letter case, and
  // a link that the step before has already removed.
  removal.remove_tags = {"Ghost", "Other", "WORK", "Work"};
  auto removed = applied(removal);
  // The stored name, whatever case the request used.
  EXPECT_EQ(removed.tags_removed, std::vector<std::string>{"Work"});
  EXPECT_EQ(rows("SELECT tagId FROM meeting_tag"), "t1");
  // Sales, Other and Work all remain, since detaching never deletes a tag.
  EXPECT_EQ(rows("SELECT count(*) FROM tag"), "3");
}

TEST_F(MeetingEditTest, AFailingStepUndoesTheWholeEdit) {
  // The trigger refuses only the link to 'Boom', so title, notes, summary, chapters and the "Work"
  // link have all been written when the edit fails.
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('s1', 'm1', 'notes', 'before', 1);"
       "CREATE TRIGGER no_boom BEFORE INSERT ON meeting_tag "
       "WHEN (SELECT name FROM tag WHERE id = NEW.tagId) = 'Boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  MeetingEdit edit;
  edit.title = "Planning";
  edit.notes = "notes";
  edit.summary = "after";
  edit.chapters = std::vector<content::ChapterRecord>{{"00:00:00", "A"}};
  edit.add_tags = {"Work", "Boom"};
  auto outcome = apply(edit);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to attach tag Boom to m1: refused");
  EXPECT_EQ(rows("SELECT title, humanTitle, humanNotes FROM meeting"), "Standup|NULL|NULL");
  EXPECT_EQ(rows("SELECT id, content FROM summary"), "s1|before");
  // Two counts joined as text: no tags and no links. The tag rows created on the way to the
  // failing link are undone too.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM tag) || (SELECT count(*) FROM meeting_tag)"), "00");
}

TEST_F(MeetingEditTest, AMalformedTagRowEndsTheEdit) {
  // 'Odd' is found by name, but its createdAt is not a number, so reading the row fails.
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Odd', 3, 'yesterday')");
  MeetingEdit edit;
  edit.notes = "kept?";
  edit.remove_tags = {"odd"};
  auto outcome = apply(edit);
  ASSERT_FALSE(outcome);
  // Tests for a prefix only, as the rest of the message comes from the row reader.
  EXPECT_EQ(outcome.error().message.rfind("Failed to find tag odd: ", 0), 0u)
      << outcome.error().message;
  // Notes are written before tags are removed, so NULL here shows that the write was undone.
  EXPECT_EQ(rows("SELECT humanNotes FROM meeting"), "NULL");
}

} // namespace
} // namespace vorma::app::meetings
