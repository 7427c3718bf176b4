/*
 * Drives the three note commands by name with JSON arguments against a test library, then reads
 * the note table with SQL to see what was really stored. The cases follow one note through its
 * life, then check that refused input stores nothing and that store errors reach the caller word
 * for word.
 */
#include "app/content/note_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/text/limits.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::content {
namespace {

class NoteCommands : public commands::testing::LibraryCommandTest {
protected:
  // The base fixture is set up first because exec writes to the library it provides. A note refers
  // to its meeting and line by foreign key, so both rows must exist before a test inserts one.
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('s', 'm', 'mic', 'hi', 1.0, 2.0, 1)");
  }
};

TEST_F(NoteCommands, InsertUpdateDeleteWithoutInvalidating) {
  auto inserted = call("db_insert_note",
                       Json{{"note",
                             {{"id", "n"},
                              {"meetingId", "m"},
                              {"segmentId", "s"},
                              {"text", "look"},
                              {"startTime", 1.5},
                              {"createdAt", 10.0},
                              {"updatedAt", 10.0}}}},
                       db_insert_note_command);
  ASSERT_TRUE(inserted) << inserted.error().message;
  EXPECT_TRUE(inserted->is_null());
  // The call sent no author, which reads back as NULL.
  EXPECT_EQ(rows("SELECT id, meetingId, segmentId, text, startTime, createdAt, updatedAt, author "
                 "FROM note"),
            "n|m|s|look|1.5|10.0|10.0|NULL");

  // Explicit nulls overwrite the stored 1.5 and 's'.
  auto updated =
      call("db_update_note",
           Json{{"id", "n"}, {"text", "looked"}, {"startTime", nullptr}, {"segmentId", nullptr}},
           db_update_note_command);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(rows("SELECT text, startTime, segmentId FROM note"), "looked|NULL|NULL");

  // Leaving out startTime and segmentId is accepted, so the call gets as far as the store, and the
  // store's message comes back unchanged.
  auto missing =
      call("db_update_note", Json{{"id", "ghost"}, {"text", "x"}}, db_update_note_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Note ghost not found");

  ASSERT_TRUE(call("db_delete_note", Json{{"id", "n"}}, db_delete_note_command));
  // The second delete finds no row and still succeeds.
  ASSERT_TRUE(call("db_delete_note", Json{{"id", "n"}}, db_delete_note_command));
  EXPECT_EQ(rows("SELECT count(*) FROM note"), "0");
  // Checked last so that it covers the insert, both updates and both deletes.
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(NoteCommands, ANoteObjectWithoutCreatedAtStoresNothing) {
  auto inserted =
      call("db_insert_note",
           Json{{"note", {{"id", "n"}, {"meetingId", "m"}, {"text", "look"}, {"updatedAt", 10.0}}}},
           db_insert_note_command);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message,
            "invalid args `note` for command `db_insert_note`: missing field `createdAt`");
  EXPECT_EQ(rows("SELECT count(*) FROM note"), "0");
}

// Empty text passes the length check and no segmentId is sent, so the unknown meeting is the one
// foreign key that can fail.
TEST_F(NoteCommands, InsertFailureIsTheStoreText) {
  auto inserted = call(
      "db_insert_note",
      Json{
          {"note",
           {{"id", "n"}, {"meetingId", "gone"}, {"text", ""}, {"createdAt", 1}, {"updatedAt", 1}}}},
      db_insert_note_command);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message, "Failed to insert note n: FOREIGN KEY constraint failed");
}

TEST_F(NoteCommands, AnOverlongTextIsRefusedUnstored) {
  // The update needs an existing note, or a refusal for length could not be told from one for a
  // missing id.
  exec("INSERT INTO note (id, meetingId, segmentId, text, startTime, createdAt, updatedAt) "
       "VALUES ('n', 'm', 's', 'look', 1.5, 10, 10)");
  // One character past the limit, the shortest text that must be refused.
  const std::string too_long(text::kMaxNotesLength + 1, 'x');
  const std::string sentence = "Note can have at most 500,000 characters.";
  expect_refused(
      {
          {"db_insert_note",
           Json{{"note",
                 {{"id", "n2"},
                  {"meetingId", "m"},
                  {"text", too_long},
                  {"createdAt", 10.0},
                  {"updatedAt", 10.0}}}},
           db_insert_note_command, sentence},
          {"db_update_note",
           Json{{"id", "n"}, {"text", too_long}, {"startTime", nullptr}, {"segmentId", nullptr}},
           db_update_note_command, sentence},
      },
      "SELECT id, text, updatedAt FROM note");
}

} // namespace
} // namespace vorma::app::content
