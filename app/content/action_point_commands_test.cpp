/*
 * Runs the action point command bodies through the library command fixture and checks the JSON
 * answers, the exact error texts and the events that reached the fake shell. SetUp seeds a meeting
 * and a speaker, and a helper creates unassigned points for the tests that need one to work on.
 * Emitted events pile up over a test, so a test must count those of its own creates or take a
 * snapshot before the calls it judges.
 */
#include "app/content/action_point_commands.h"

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

// Events compare as one string, the name, a space and the JSON payload, so the payload's exact
// spelling counts as well.
constexpr const char* kChanged = R"(db:invalidated {"domains":["actionPoints"]})";

class ActionPointCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    // Points refer to these rows by foreign key; 'nope' further down fails because no such meeting
    // is seeded.
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended');"
         "INSERT INTO speaker (id, label) VALUES ('spk', 'Ana')");
  }

  // Uses EXPECT because ASSERT can't be used in a function that returns a value; after a failure
  // the caller gets a null JSON value. A successful call adds one event to the record.
  OrderedJson create(const char* description) {
    auto point =
        call("db_create_action_point",
             Json{{"meetingId", "m"}, {"description", description}, {"assigneeSpeakerId", nullptr}},
             db_create_action_point_command);
    EXPECT_TRUE(point) << point.error().message;
    return point ? *point : OrderedJson();
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }
};

TEST_F(ActionPointCommands, CreateAnswersTheStoredUserPoint) {
  auto point =
      call("db_create_action_point",
           Json{{"meetingId", "m"}, {"description", "Send it"}, {"assigneeSpeakerId", "spk"}},
           db_create_action_point_command);
  ASSERT_TRUE(point) << point.error().message;
  std::vector<std::string> keys;
  for (const auto& [key, value] : point->items())
    keys.push_back(key);
  // The JSON type keeps insertion order, so this pins the order of the keys along with their
  // names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "sourceMeetingId", "description", "status",
                                            "assigneeSpeakerId", "assigneeNameRaw", "createdBy",
                                            "createdAt", "updatedAt"}));
  EXPECT_EQ((*point)["status"], "open");
  EXPECT_EQ((*point)["createdBy"], "user");
  EXPECT_EQ((*point)["assigneeSpeakerId"], "spk");
  EXPECT_TRUE((*point)["assigneeNameRaw"].is_null());
  EXPECT_EQ(events(), (std::vector<std::string>{kChanged}));
}

TEST_F(ActionPointCommands, UpdateWithEveryFieldNullStillMovesUpdatedAtAndEmits) {
  const OrderedJson point = create("task");
  const std::string id = point["id"];
  // Sets the time back to 1 so that the later check needs no measurable gap between the create and
  // the update.
  exec("UPDATE action_point SET updatedAt = 1");
  auto updated = call("db_update_action_point",
                      Json{{"id", id},
                           {"description", nullptr},
                           {"status", nullptr},
                           {"assigneeSpeakerId", nullptr},
                           {"clearAssignee", nullptr}},
                      db_update_action_point_command);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ((*updated)["description"], "task");
  EXPECT_EQ((*updated)["status"], "open");
  EXPECT_GT((*updated)["updatedAt"].get<double>(), 1.0);
  // One event from the create and one from the update, although the update changed no field but
  // the time.
  EXPECT_EQ(events(), (std::vector<std::string>{kChanged, kChanged}));
}

TEST_F(ActionPointCommands, UpdateClearsTheAssigneeAndChangesStatus) {
  const std::string id = create("task")["id"];
  // Gives the point an owner first; otherwise the null checked at the end would hold even if
  // nothing had been cleared.
  ASSERT_TRUE(call("db_update_action_point", Json{{"id", id}, {"assigneeSpeakerId", "spk"}},
                   db_update_action_point_command));
  auto updated = call(
      "db_update_action_point",
      Json{{"id", id}, {"status", "done"}, {"assigneeSpeakerId", "spk"}, {"clearAssignee", true}},
      db_update_action_point_command);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ((*updated)["status"], "done");
  EXPECT_TRUE((*updated)["assigneeSpeakerId"].is_null());
}

TEST_F(ActionPointCommands, FailuresAnswerTheStoreTextAndEmitNothing) {
  const std::string id = create("task")["id"];
  const auto before = events();
  // The capital in 'Done' is enough to be refused. The create case leaves `assigneeSpeakerId` out
  // entirely and still gets as far as the insert, so a missing key passes like a null one.
  struct Case {
    const char* name;
    Json args;
    CommandResult (*body)(CommandContext&);
    const char* error;
  } cases[] = {
      {"db_update_action_point", Json{{"id", id}, {"status", "Done"}},
       db_update_action_point_command,
       "Invalid action-point status 'Done': expected 'suggested', 'open', or 'done'"},
      {"db_update_action_point", Json{{"id", "ghost"}}, db_update_action_point_command,
       "Action point ghost not found"},
      {"db_delete_action_point", Json{{"id", "ghost"}}, db_delete_action_point_command,
       "Action point ghost not found"},
      {"db_create_action_point", Json{{"meetingId", "nope"}, {"description", "x"}},
       db_create_action_point_command,
       "Failed to insert action_point: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args, c.body);
    ASSERT_FALSE(answer) << c.error;
    EXPECT_EQ(answer.error().message, c.error);
  }
  EXPECT_EQ(rows("SELECT status FROM action_point"), "open");
  EXPECT_EQ(events(), before);
}

TEST_F(ActionPointCommands, DeleteAndListRoundTrip) {
  const std::string first = create("first")["id"];
  create("second");
  auto deleted =
      call("db_delete_action_point", Json{{"id", first}}, db_delete_action_point_command);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->is_null());
  // Two creates and a delete have emitted by now; the two listings below must add nothing.
  const auto before = events();
  auto listed = call("db_list_action_points_for_meeting", Json{{"meetingId", "m"}},
                     db_list_action_points_for_meeting_command);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["description"], "second");
  auto empty = call("db_list_action_points_for_meeting", Json{{"meetingId", "other"}},
                    db_list_action_points_for_meeting_command);
  ASSERT_TRUE(empty);
  // An unknown meeting is no error and gives an empty array, not null.
  EXPECT_EQ(empty->dump(), "[]");
  EXPECT_EQ(events(), before);
  EXPECT_EQ(before.back(), kChanged);
}

TEST_F(ActionPointCommands, ABlankOrOverlongDescriptionIsRefusedUnstored) {
  const std::string id = create("Send the deck")["id"];
  // One character past the limit; 'x' takes one byte, so bytes and characters agree.
  const std::string too_long(text::kMaxActionPointLength + 1, 'x');
  const std::string sentence = "Action point can have at most 5,000 characters.";
  const auto created = [](std::string description) {
    return Json{{"meetingId", "m"}, {"description", description}, {"assigneeSpeakerId", nullptr}};
  };
  // Zero-width characters count as blank, like spaces and tabs. The query includes `updatedAt`
  // since the store moves it on an update even when the text stays the same.
  expect_refused(
      {
          {"db_create_action_point", created(""), db_create_action_point_command,
           "Action point cannot be empty"},
          {"db_create_action_point", created(" \t "), db_create_action_point_command,
           "Action point cannot be empty"},
          {"db_create_action_point", created("\u200b\u200d"), db_create_action_point_command,
           "Action point cannot be empty"},
          {"db_create_action_point", created(too_long), db_create_action_point_command, sentence},
          {"db_update_action_point", Json{{"id", id}, {"description", "  "}},
           db_update_action_point_command, "Action point cannot be empty"},
          {"db_update_action_point", Json{{"id", id}, {"description", too_long}},
           db_update_action_point_command, sentence},
      },
      "SELECT id, description, updatedAt FROM action_point");
  // Exactly the limit is still accepted, so the bound is inclusive.
  ASSERT_TRUE(call("db_create_action_point", created(std::string(text::kMaxActionPointLength, 'x')),
                   db_create_action_point_command));
}

} // namespace
} // namespace vorma::app::content
