/*
 * Checks the action point store against a library database with enforced constraints: what
 * inserts, updates, deletes and lists return, and what is left in the tables afterwards. Helpers
 * insert points under meeting A, fetch them and list their descriptions, while raw SQL sets up
 * what the store itself would not write, such as odd statuses, links to a second meeting or a
 * trigger that fails. Several failing cases read the data again afterwards, since the error alone
 * doesn't show a rollback.
 */
#include "app/content/action_points.h"

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/database/testing/library_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::content {
namespace {

// Two meetings, A and B, and a known speaker.
class ActionPointStore : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // Foreign keys are enforced, so points need these rows; 'nope' and 'ghost' in the tests are
    // ids that are absent.
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('A', 1, 'ended'), ('B', 2, 'ended');"
         "INSERT INTO speaker (id, label) VALUES ('spk', 'Ana'), ('spk2', 'Ben')");
  }

  // The source is fixed to meeting A. After a recorded failure it gives an empty id, since a
  // function that returns a value can't use ASSERT.
  std::string insert(std::string description, std::string created_by = "user",
                     std::optional<std::string> speaker = std::nullopt,
                     std::optional<std::string> raw = std::nullopt) {
    auto id = insert_action_point(
        pool(), "A",
        {std::move(description), std::move(created_by), std::move(speaker), std::move(raw)});
    EXPECT_TRUE(id) << id.error().message;
    return id ? *id : std::string();
  }

  // Fails the test for an unknown id as well as for a database error, so the test of a missing
  // point calls `fetch_action_point` directly.
  ActionPoint fetch(const std::string& id) {
    auto point = fetch_action_point(pool(), id);
    EXPECT_TRUE(point && *point) << id;
    return point && *point ? **point : ActionPoint{};
  }

  std::vector<std::string> listed(const char* meeting) {
    auto points = list_action_points_for_meeting(pool(), meeting);
    EXPECT_TRUE(points) << points.error().message;
    std::vector<std::string> out;
    if (points)
      for (const auto& p : *points)
        out.push_back(p.description);
    return out;
  }
};

TEST_F(ActionPointStore, InsertSetsStatusByCreatorAndOneTimeForRowAndLink) {
  // 'mcp' and 'LLM' show that a creator other than the exact 'llm' starts as 'open'.
  struct Case {
    const char* created_by;
    const char* status;
  } cases[] = {{"llm", "suggested"}, {"user", "open"}, {"mcp", "open"}, {"LLM", "open"}};
  for (const auto& c : cases) {
    const std::string id = insert("Send the contract", c.created_by, "spk", "Ana B.");
    ASSERT_TRUE(is_uuid_v4(id));
    const ActionPoint point = fetch(id);
    EXPECT_EQ(point.status, c.status) << c.created_by;
    EXPECT_EQ(point.created_by, c.created_by);
    EXPECT_EQ(point.source_meeting_id, "A");
    EXPECT_EQ(point.assignee_speaker_id, "spk");
    EXPECT_EQ(point.assignee_name_raw, "Ana B.");
    EXPECT_EQ(point.created_at, point.updated_at);
    // Seventeen significant digits bring a double back unchanged, so SQL can compare the link's
    // time exactly; 'A|1' is the meeting id followed by a true comparison.
    EXPECT_EQ(rows("SELECT meetingId, linkedAt = " + fmt::format("{:.17g}", point.created_at) +
                   " FROM action_point_meeting WHERE actionPointId = '" + id + "'"),
              "A|1");
  }
}

TEST_F(ActionPointStore, InsertReportsForeignKeyFailuresAndStoresNothing) {
  auto no_meeting = insert_action_point(pool(), "nope", {"x"});
  ASSERT_FALSE(no_meeting);
  EXPECT_EQ(no_meeting.error().message,
            "Failed to insert action_point: FOREIGN KEY constraint failed");
  auto no_speaker = insert_action_point(pool(), "A", {"x", "user", "ghost", std::nullopt});
  ASSERT_FALSE(no_speaker);
  EXPECT_EQ(no_speaker.error().message,
            "Failed to insert action_point: FOREIGN KEY constraint failed");
  // Makes the link insert fail after the point's row went in. The count of 0 below then shows that
  // the row was rolled back with it.
  exec("CREATE TRIGGER no_links BEFORE INSERT ON action_point_meeting "
       "BEGIN SELECT RAISE(ABORT, 'links off'); END");
  auto no_link = insert_action_point(pool(), "A", {"x"});
  ASSERT_FALSE(no_link);
  EXPECT_EQ(no_link.error().message, "Failed to link action_point to source meeting: links off");
  EXPECT_EQ(rows("SELECT count(*) FROM action_point"), "0");
}

TEST_F(ActionPointStore, ModelListIsAllOrNothing) {
  auto empty = insert_llm_action_points(pool(), "A", {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The bad item comes last, so two rows and their links are already in the transaction when it
  // fails.
  auto failing = insert_llm_action_points(pool(), "A",
                                          {{"one", std::nullopt, "Ana"},
                                           {"two", "spk", std::nullopt},
                                           {"three", "ghost", std::nullopt}});
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message,
            "Failed to insert action_point: FOREIGN KEY constraint failed");
  EXPECT_EQ(rows("SELECT count(*) FROM action_point"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM action_point_meeting"), "0");

  auto ids = insert_llm_action_points(pool(), "A",
                                      {{"one", std::nullopt, "Ana"}, {"two", "spk", std::nullopt}});
  ASSERT_TRUE(ids) << ids.error().message;
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_EQ(fetch((*ids)[0]).description, "one");
  EXPECT_EQ(fetch((*ids)[0]).assignee_name_raw, "Ana");
  EXPECT_EQ(fetch((*ids)[1]).assignee_speaker_id, "spk");
  // DISTINCT folds equal rows, so a single line means both points share this status and creator.
  EXPECT_EQ(rows("SELECT DISTINCT status, createdBy FROM action_point"), "suggested|llm");
}

TEST_F(ActionPointStore, ModelPointsCountOnlyForTheirSourceMeeting) {
  auto none = count_llm_action_points(pool(), "A");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  insert("by hand");
  EXPECT_FALSE(*count_llm_action_points(pool(), "A"));
  const std::string id = insert("by model", "llm");
  // Links the point to B by hand, because the store links a point just to its source. B then lists
  // it, yet it counts for A alone.
  exec("INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES ('" + id +
       "', 'B', 5)");
  EXPECT_TRUE(*count_llm_action_points(pool(), "A"));
  EXPECT_FALSE(*count_llm_action_points(pool(), "B"));
  EXPECT_EQ(listed("B"), (std::vector<std::string>{"by model"}));
}

TEST_F(ActionPointStore, ListRanksSuggestionsThenOpenThenTheRestOldestFirst) {
  // Insert order differs from the expected order, so the result has to come from the sort. The
  // status 'Done' is unknown and ranks with 'done'; its time 0 puts it before 'done old' at 1.
  exec("INSERT INTO action_point (id, sourceMeetingId, description, status, createdBy, createdAt, "
       "updatedAt) VALUES "
       "('1', 'A', 'done old', 'done', 'user', 1, 1), ('2', 'A', 'open new', 'open', 'user', 9, 9),"
       "('3', 'A', 'odd', 'Done', 'user', 0, 0), ('4', 'A', 'sugg new', 'suggested', 'llm', 8, 8),"
       "('5', 'A', 'open old', 'open', 'user', 2, 2), ('6', 'A', 'sugg old', 'suggested', 'llm', "
       "3, 3),"
       "('7', 'B', 'elsewhere', 'open', 'user', 1, 1);"
       "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) "
       "SELECT id, sourceMeetingId, createdAt FROM action_point");
  EXPECT_EQ(listed("A"), (std::vector<std::string>{"sugg old", "sugg new", "open old", "open new",
                                                   "odd", "done old"}));
  EXPECT_TRUE(listed("nothing").empty());
}

TEST_F(ActionPointStore, ListSkipsUnreadableRowsWithAWarning) {
  insert("fine");
  // The text 'yesterday' sits in `createdAt`, which the decoder reads as a number, so this row
  // fails to decode while 'fine' stays readable.
  exec("INSERT INTO action_point (id, sourceMeetingId, description, status, createdBy, createdAt, "
       "updatedAt) VALUES ('bad', 'A', 'bad', 'open', 'user', 'yesterday', 1);"
       "INSERT INTO action_point_meeting VALUES ('bad', 'A', 1)");
  // Must exist before the listing, which is when the warning is written.
  vorma::testing::LogCapture logs;
  EXPECT_EQ(listed("A"), (std::vector<std::string>{"fine"}));
  EXPECT_TRUE(logs.contains("Skipping malformed action_point row: "));
}

TEST_F(ActionPointStore, UpdateAppliesTheAssigneeRules) {
  // The points start with both a speaker and a raw name, so the table shows which of the two a
  // change keeps, replaces or drops.
  struct Case {
    const char* name;
    ActionPointChange change;
    std::optional<std::string> speaker;
    std::optional<std::string> raw;
  } cases[] = {
      {"nothing given keeps both", {}, "spk", "Ana B."},
      {"a speaker drops the raw name", {.assignee_speaker_id = "spk2"}, "spk2", std::nullopt},
      {"clear wins over a speaker",
       {.assignee_speaker_id = "spk2", .clear_assignee = true},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string id = insert("task", "llm", "spk", "Ana B.");
    exec("UPDATE action_point SET updatedAt = 1 WHERE id = '" + id + "'");
    auto updated = update_action_point(pool(), id, c.change);
    ASSERT_TRUE(updated) << c.name << ": " << updated.error().message;
    EXPECT_EQ(updated->assignee_speaker_id, c.speaker) << c.name;
    EXPECT_EQ(updated->assignee_name_raw, c.raw) << c.name;
    EXPECT_EQ(updated->description, "task");
    EXPECT_EQ(updated->status, "suggested");
    EXPECT_GT(updated->updated_at, 1.0) << c.name;
    // The returned point equals one read afresh through a reader, so the answer is what was
    // committed.
    EXPECT_EQ(*updated, fetch(id));
  }
}

TEST_F(ActionPointStore, UpdateChangesTextAndStatusButNeverTheOrigin) {
  const std::string id = insert("draft", "llm");
  const ActionPoint before = fetch(id);
  // Accepting a suggestion changes the status but not the creator, so `count_llm_action_points`
  // would still count it.
  auto updated = update_action_point(pool(), id, {.description = "final", .status = "open"});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->description, "final");
  EXPECT_EQ(updated->status, "open");
  EXPECT_EQ(updated->created_by, "llm");
  EXPECT_EQ(updated->created_at, before.created_at);
  EXPECT_EQ(updated->source_meeting_id, "A");
}

TEST_F(ActionPointStore, UpdateRefusesStatusesOutsideTheThreeExactly) {
  const std::string id = insert("task");
  // The empty string is a given value, not an absent one, so it is checked and refused like the
  // others.
  for (const char* status : {"Done", "closed", "", "open "}) {
    auto updated = update_action_point(pool(), id, {.description = "changed", .status = status});
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message,
              fmt::format("Invalid action-point status '{}': expected 'suggested', 'open', or "
                          "'done'",
                          status));
  }
  // The refused calls also carried a new description, and it was not stored.
  EXPECT_EQ(fetch(id).description, "task");
  // A row holding an unknown status can still be moved to a valid one.
  exec("UPDATE action_point SET status = 'legacy'");
  auto repaired = update_action_point(pool(), id, {.status = "done"});
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->status, "done");
}

TEST_F(ActionPointStore, UpdateAndDeleteOfUnknownIdsFail) {
  auto updated = update_action_point(pool(), "ghost", {.description = "x"});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, "Action point ghost not found");
  auto deleted = delete_action_point(pool(), "ghost");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "Action point ghost not found");
  // Unlike update and delete, a fetch takes an unknown id as success with nothing in it.
  auto fetched = fetch_action_point(pool(), "ghost");
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(*fetched);
}

TEST_F(ActionPointStore, UpdateToAnUnknownSpeakerFailsAndRollsBack) {
  const std::string id = insert("task");
  // The text is valid and the speaker is not. Both go in one UPDATE, so the text must stay 'task'
  // as well.
  auto updated =
      update_action_point(pool(), id, {.description = "new", .assignee_speaker_id = "ghost"});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message,
            "Failed to update action_point " + id + ": FOREIGN KEY constraint failed");
  EXPECT_EQ(fetch(id).description, "task");
}

TEST_F(ActionPointStore, DeletesFollowMeetingsAndSpeakers) {
  const std::string assigned = insert("assigned", "llm", "spk", "Ana");
  const std::string other = insert("other");
  exec("INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES ('" + other +
       "', 'B', 1)");
  // Deleting the speaker empties the reference but keeps the point and its raw name.
  exec("DELETE FROM speaker WHERE id = 'spk'");
  EXPECT_EQ(fetch(assigned).assignee_speaker_id, std::nullopt);
  EXPECT_EQ(fetch(assigned).assignee_name_raw, "Ana");

  ASSERT_TRUE(delete_action_point(pool(), assigned));
  EXPECT_EQ(
      rows("SELECT count(*) FROM action_point_meeting WHERE actionPointId = '" + assigned + "'"),
      "0");
  // A is the source of 'other', so deleting A removes the point itself, and with it the listing
  // under B.
  exec("DELETE FROM meeting WHERE id = 'A'");
  EXPECT_TRUE(listed("B").empty());
  EXPECT_EQ(rows("SELECT count(*) FROM action_point"), "0");
}

} // namespace
} // namespace vorma::app::content
