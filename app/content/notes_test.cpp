/*
 * Exercises the note store directly on a test library, then the JSON reader without one. The store
 * tests fix the list order, the exact error texts, what an update leaves alone and how a time maps
 * to a line. Several plant rows with raw SQL to reach states the store functions would not
 * produce.
 */
#include "app/content/notes.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::content {
namespace {

class NoteStore : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // The lines go in out of time order, 12, 0, 11, so a lookup that relied on insertion order
    // would fail. Meeting 'empty' has no lines, for the lookup that must find nothing.
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended'), ('empty', 2, "
         "'ended');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
         "('s12', 'm', 'mic', 'twelve', 12.0, 13.0, 1), ('s0', 'm', 'mic', 'zero', 0.0, 1.0, 1),"
         "('s11', 'm', 'mic', 'eleven', 11.0, 12.0, 1)");
  }

  // Builds a note in meeting 'm' without line or author; `created` fills both createdAt and
  // updatedAt.
  static NoteRecord note(std::string id, std::optional<double> start, double created) {
    return NoteRecord{std::move(id), "m",     std::nullopt, "text",
                      start,         created, created,      std::nullopt};
  }

  // A failed list is recorded as a test failure and gives an empty vector; ASSERT_TRUE cannot be
  // used here because the function returns a value.
  std::vector<std::string> listed() {
    auto notes = list_meeting_notes(pool(), "m");
    EXPECT_TRUE(notes) << notes.error().message;
    std::vector<std::string> out;
    if (notes)
      for (const auto& n : *notes)
        out.push_back(n.id);
    return out;
  }
};

TEST_F(NoteStore, ListPutsUntimedNotesFirstThenByTimeThenByCreation) {
  // Inserted in neither time nor expected order. The two notes at 3.0 differ only in creation
  // time, 2 against 4, which must decide between them.
  for (const auto& n : {note("at12", 12.0, 1), note("at3", 3.0, 2),
                        note("untimed", std::nullopt, 3), note("at3-later", 3.0, 4)})
    ASSERT_TRUE(insert_note(pool(), n));
  EXPECT_EQ(listed(), (std::vector<std::string>{"untimed", "at3", "at3-later", "at12"}));
}

TEST_F(NoteStore, InsertKeepsTheGivenValuesExactly) {
  // Each number differs, so swapped columns would show, and the empty text must come back as ""
  // and not be refused.
  const NoteRecord given{"n1", "m", "s11", "", 11.5, 100.25, 200.5, "Claude"};
  ASSERT_TRUE(insert_note(pool(), given));
  auto notes = list_meeting_notes(pool(), "m");
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_EQ((*notes)[0], given);
}

TEST_F(NoteStore, InsertFailuresNameTheNote) {
  // Takes the id that the first case below tries to use again.
  ASSERT_TRUE(insert_note(pool(), note("n1", 1.0, 1)));
  struct Case {
    NoteRecord note;
    const char* error;
  } cases[] = {
      {note("n1", 2.0, 2), "Failed to insert note n1: UNIQUE constraint failed: note.id"},
      {{"n2", "nope", std::nullopt, "t", std::nullopt, 1, 1, std::nullopt},
       "Failed to insert note n2: FOREIGN KEY constraint failed"},
      {{"n3", "m", "no-line", "t", std::nullopt, 1, 1, std::nullopt},
       "Failed to insert note n3: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    auto inserted = insert_note(pool(), c.note);
    ASSERT_FALSE(inserted) << c.note.id;
    EXPECT_EQ(inserted.error().message, c.error);
  }
  // None of the refused notes left a row behind.
  EXPECT_EQ(rows("SELECT id FROM note"), "n1");
}

TEST_F(NoteStore, UpdateSetsTextTimeAndLineAndMovesUpdatedAt) {
  ASSERT_TRUE(insert_note(pool(), {"n", "m", "s11", "old", 11.0, 5, 5, "Claude"}));
  ASSERT_TRUE(insert_note(pool(), note("timed", 1.0, 6)));
  ASSERT_TRUE(update_note(pool(), "n", "new", std::nullopt, std::nullopt));
  // The new updatedAt comes from the clock, so the query only asks whether it moved past 5.
  // createdAt and author must survive the edit.
  EXPECT_EQ(rows("SELECT text, startTime, segmentId, createdAt, updatedAt > 5, author FROM note "
                 "WHERE id = 'n'"),
            "new|NULL|NULL|5.0|1|Claude");
  // At its old time of 11.0 the note would come after "timed" at 1.0; with the time cleared it
  // leads the list.
  EXPECT_EQ(listed(), (std::vector<std::string>{"n", "timed"}));
  ASSERT_TRUE(update_note(pool(), "n", "again", 12.0, "s12"));
  EXPECT_EQ(rows("SELECT text, startTime, segmentId FROM note WHERE id = 'n'"), "again|12.0|s12");
}

TEST_F(NoteStore, UpdateOfAMissingNoteFailsButDeleteSucceeds) {
  auto updated = update_note(pool(), "ghost", "x", std::nullopt, std::nullopt);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, "Note ghost not found");
  EXPECT_TRUE(delete_note(pool(), "ghost"));
  ASSERT_TRUE(insert_note(pool(), note("n", 1.0, 1)));
  ASSERT_TRUE(delete_note(pool(), "n"));
  EXPECT_EQ(rows("SELECT count(*) FROM note"), "0");
}

// Deleting the line sets segmentId to null through the table's foreign key, while the note keeps
// its own start time.
TEST_F(NoteStore, ANoteOutlivesItsLine) {
  ASSERT_TRUE(insert_note(pool(), {"n", "m", "s11", "keep", 11.0, 1, 1, std::nullopt}));
  exec("DELETE FROM segment WHERE id = 's11'");
  EXPECT_EQ(rows("SELECT text, startTime, segmentId FROM note"), "keep|11.0|NULL");
}

TEST_F(NoteStore, OneUnreadableNoteFailsTheWholeList) {
  ASSERT_TRUE(insert_note(pool(), note("good", 1.0, 1)));
  // SQLite stores the word 'whenever' in createdAt as text, so the insert succeeds and the failure
  // appears when the row is read as a double. The good note must not be returned alone.
  exec("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
       "VALUES ('bad', 'm', 't', 'whenever', 1)");
  auto notes = list_meeting_notes(pool(), "m");
  ASSERT_FALSE(notes);
  EXPECT_TRUE(notes.error().message.starts_with("Failed to collect notes: "))
      << notes.error().message;
}

TEST_F(NoteStore, FindsTheLineANoteAtATimeBelongsTo) {
  // The bound is time plus one, compared strictly. 9.9 gives 10.9, which only the line at 0.0 is
  // below; 11.0 gives 12.0, which still leaves out s12; 11.5 gives 12.5, which lets it in.
  struct Case {
    std::optional<double> time;
    const char* line;
  } cases[] = {
      {10.5, "s11"},                       // 11.0 lies below 11.5
      {9.9, "s0"},           {-5.0, "s0"}, // nothing below -4.0: the first line
      {std::nullopt, "s12"}, {11.0, "s11"}, {11.0 + 0.5, "s12"},
  };
  for (const auto& c : cases) {
    auto line = find_note_line(pool(), "m", c.time);
    ASSERT_TRUE(line) << line.error().message;
    ASSERT_TRUE(*line) << c.time.value_or(-1);
    EXPECT_EQ((*line)->id, c.line) << c.time.value_or(-1);
  }
  auto eleven = find_note_line(pool(), "m", 10.5);
  EXPECT_EQ(**eleven, (NoteLine{"s11", 11.0, "eleven"}));
  // Two levels are checked: the call succeeds, and the optional inside it is empty.
  auto none = find_note_line(pool(), "empty", 3.0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(NoteFromJson, RequiresItsKeysAndAcceptsNullOptionals) {
  // Also shows that an unknown key is ignored and that the integer 2 is accepted for updatedAt.
  auto full = note_from_json(
      Json::parse(R"({"id":"n","meetingId":"m","segmentId":null,"text":"t","startTime":null,)"
                  R"("createdAt":1.5,"updatedAt":2,"author":null,"extra":true})"));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(*full, (NoteRecord{"n", "m", std::nullopt, "t", std::nullopt, 1.5, 2, std::nullopt}));

  // Each object has a single fault, so the expected message does not depend on the order in which
  // keys are read.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"id":"n","meetingId":"m","text":"t","updatedAt":2})", "missing field `createdAt`"},
      {R"({"meetingId":"m","text":"t","createdAt":1,"updatedAt":2})", "missing field `id`"},
      {R"({"id":"n","meetingId":"m","text":5,"createdAt":1,"updatedAt":2})",
       "invalid type for `text`: expected a string, got number"},
      {R"({"id":"n","meetingId":"m","text":"t","createdAt":1,"updatedAt":2,"startTime":"3"})",
       "invalid type for `startTime`: expected a number, got string"},
  };
  for (const auto& c : cases) {
    auto note = note_from_json(Json::parse(c.json));
    ASSERT_FALSE(note) << c.json;
    EXPECT_EQ(note.error().message, c.error);
  }
}

} // namespace
} // namespace vorma::app::content
