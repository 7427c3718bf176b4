/*
 * Calls the tool's entry against a database holding two meetings and one action point in each,
 * then checks the answer, the rows left behind and the effects reported. Outcomes are compared as
 * text whose prefix tells their kind: "error" and a code for a failed call, "text:" for a
 * sentence, "json:" for structured data. The meetings differ in their agent workspace, which lets
 * the last test show that one surface reaches a point that another can't.
 */
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/testing/tool_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/text/limits.h"

namespace vorma::app::mcp_server {
namespace {

using testing::effects_text;
using testing::expect_refusals;
using testing::outcome_text;
using testing::RefusalCase;
using testing::structured_of;

class EditActionPoint : public database::testing::LibraryTest {
protected:
  // The base class sets up first, as the inserts below use the database it provides.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // 'hidden' has the agent workspace 'none' where 'm1' has NULL, the difference the surface test
    // rests on. 'ap1' carries a speaker id and a raw name, so that clearing the assignee can be
    // seen to empty both.
    exec("INSERT INTO meeting (id, startedAt, state, agentWorkspaceId) VALUES "
         "('m1', 1, 'ended', NULL), ('hidden', 2, 'ended', 'none');"
         "INSERT INTO speaker (id, label) VALUES ('ana', 'Ana');"
         "INSERT INTO action_point (id, sourceMeetingId, description, status, assigneeSpeakerId, "
         "assigneeNameRaw, createdBy, createdAt, updatedAt) VALUES "
         "('ap1', 'm1', 'Send notes', 'open', 'ana', 'Ana B.', 'llm', 1, 1),"
         "('ap2', 'hidden', 'Secret', 'open', NULL, NULL, 'user', 1, 1);"
         "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES "
         "('ap1', 'm1', 1), ('ap2', 'hidden', 1)");
  }

  // Calls as the owner unless told otherwise; the owner's calls in these tests are all about
  // points and meetings that surface may edit, or that don't exist.
  ToolOutcome edit(const Json& args, McpSurface surface = McpSurface::Owner) {
    ToolCallContext context;
    context.surface = surface;
    return edit_action_point_entry(pool(), context, args);
  }
};

TEST_F(EditActionPoint, RefusesArgumentsTheActionDoesNotTakeOrNeed) {
  // Roughly in the order the entry checks things. The first five fail while the arguments are
  // decoded and are errors; the others are answered with a sentence, and the last four of those,
  // from the status 'DONE' on, pass admission and are refused after the database has been asked.
  const RefusalCase cases[] = {
      {Json::object(), "error -32602: missing field `action`"},
      {{{"action", "delete"}, {"id", "ap1"}},
       "error -32602: `action`: unknown variant `delete`, expected one of `add`, `change`, "
       "`remove`"},
      {{{"action", "add"}, {"meetingId", "m1"}},
       "error -32602: unknown field `meetingId`, expected one of `action`, `meeting_id`, `id`, "
       "`description`, `status`, `assignee_speaker_id`, `clear_assignee`"},
      {{{"action", "change"}, {"id", "ap1"}, {"clear_assignee", "yes"}},
       "error -32602: `clear_assignee`: invalid type: string \"yes\", expected a boolean"},
      {7, "error -32602: invalid type: integer `7`, expected struct EditActionPointArgs"},
      {{{"action", "add"}, {"meeting_id", "m1"}, {"description", "x"}, {"id", "ap1"}},
       "text: \"add\" doesn't take `id`."},
      {{{"action", "add"}, {"meeting_id", "m1"}}, "text: \"add\" needs `description`."},
      {{{"action", "add"}}, "text: \"add\" needs `meeting_id`."},
      {{{"action", "remove"}, {"id", "ap1"}, {"description", "x"}},
       "text: \"remove\" doesn't take `description`."},
      {{{"action", "remove"}, {"id", "ap1"}, {"clear_assignee", true}},
       "text: \"remove\" doesn't take `clear_assignee`."},
      {{{"action", "change"}}, "text: \"change\" needs `id`."},
      {{{"action", "change"}, {"id", "ap1"}},
       "text: Nothing to change: pass description, status, assignee_speaker_id or clear_assignee."},
      {{{"action", "change"}, {"id", "ap1"}, {"clear_assignee", false}},
       "text: Nothing to change: pass description, status, assignee_speaker_id or clear_assignee."},
      {{{"action", "change"}, {"id", "ap1"}, {"description", "   "}},
       "text: `description` must not be empty."},
      {{{"action", "change"}, {"id", "ap1"}, {"description", "\u200b"}},
       "text: Action point cannot be empty"},
      {{{"action", "add"},
        {"meeting_id", "m1"},
        {"description", std::string(text::kMaxActionPointLength + 1, 'd')}},
       "text: Action point can have at most 5,000 characters."},
      {{{"action", "change"},
        {"id", "ap1"},
        {"assignee_speaker_id", "ana"},
        {"clear_assignee", true}},
       "text: Pass assignee_speaker_id or clear_assignee, not both."},
      {{{"action", "change"}, {"id", "ap1"}, {"status", "DONE"}},
       "text: Invalid action-point status 'DONE': expected 'suggested', 'open', or 'done'"},
      {{{"action", "change"}, {"id", "nope"}, {"status", "done"}},
       "text: Action point nope not found"},
      {{{"action", "remove"}, {"id", "nope"}}, "text: Action point nope not found"},
      {{{"action", "add"}, {"meeting_id", "m9"}, {"description", "x"}},
       "text: Meeting not found: m9"},
  };
  expect_refusals(cases, [&](const Json& args) { return edit(args); });
  // The cases share one database, so a single look at the end shows that none of them added,
  // changed or removed a point.
  EXPECT_EQ(rows("SELECT id, description, status FROM action_point ORDER BY id"),
            "ap1|Send notes|open;ap2|Secret|open");
}

TEST_F(EditActionPoint, AddStoresATrimmedOpenPointMadeByTheUser) {
  // Arguments as an array, in the declared order: action, meeting_id, id, description, status,
  // assignee_speaker_id. A null counts as absent, or "add" would refuse the `id`; clear_assignee
  // is left off the end.
  const auto outcome =
      edit(Json::array({"add", "m1", nullptr, "  Book the room  ", nullptr, "ana"}));
  const Json point = structured_of(outcome);
  // Stops here with the outcome's text if the call was refused, since the lookups below need an
  // object.
  ASSERT_TRUE(point.is_object()) << outcome_text(outcome);
  EXPECT_EQ(point["description"], "Book the room");
  EXPECT_EQ(point["status"], "open");
  EXPECT_EQ(point["createdBy"], "user");
  EXPECT_EQ(point["sourceMeetingId"], "m1");
  EXPECT_EQ(point["assigneeLabel"], "Ana");
  EXPECT_EQ(effects_text(outcome), "invalidate[actionPoints]");
  // The new point must also be linked to its meeting in a second table. Its id is made on insert,
  // so it is taken from the answer.
  EXPECT_EQ(rows(fmt::format("SELECT meetingId FROM action_point_meeting WHERE actionPointId = "
                             "'{}'",
                             point["id"].get<std::string>())),
            "m1");
}

TEST_F(EditActionPoint, ChangeAndClearTheAssignee) {
  // Two fields change in one call, and the spaces around the description are dropped before it is
  // stored.
  const auto changed = edit({{"action", "change"},
                             {"id", "ap1"},
                             {"status", "done"},
                             {"description", " Send the notes "}});
  EXPECT_EQ(structured_of(changed)["status"], "done");
  EXPECT_EQ(structured_of(changed)["description"], "Send the notes");
  EXPECT_EQ(effects_text(changed), "invalidate[actionPoints]");

  // A second call on the same point, naming just the flag, so it builds on what the first one
  // stored.
  const auto cleared = edit({{"action", "change"}, {"id", "ap1"}, {"clear_assignee", true}});
  EXPECT_EQ(structured_of(cleared)["assigneeSpeakerId"], nullptr);
  EXPECT_EQ(structured_of(cleared)["assigneeNameRaw"], nullptr);
  // The status is still 'done' from the first call: a field left out of a change keeps its value.
  // Both assignee columns are emptied, the raw name along with the id.
  EXPECT_EQ(rows("SELECT assigneeSpeakerId, assigneeNameRaw, status FROM action_point WHERE id = "
                 "'ap1'"),
            "NULL|NULL|done");
}

TEST_F(EditActionPoint, RemoveAnswersTheIdOnceAndThenNotFound) {
  const auto removed = edit({{"action", "remove"}, {"id", "ap1"}});
  EXPECT_EQ(outcome_text(removed), R"(json: {"removed":"ap1"})");
  EXPECT_EQ(effects_text(removed), "invalidate[actionPoints]");
  // The same call again finds no row, so it is answered like an id that never existed and, having
  // changed nothing, reports no effects.
  const auto again = edit({{"action", "remove"}, {"id", "ap1"}});
  EXPECT_EQ(outcome_text(again), "text: Action point ap1 not found");
  EXPECT_EQ(effects_text(again), "");
}

TEST_F(EditActionPoint, AnUnknownAssigneeFailsTheInsertButIsAnAnswerForAChange) {
  const auto added = edit({{"action", "add"},
                           {"meeting_id", "m1"},
                           {"description", "x"},
                           {"assignee_speaker_id", "ghost"}});
  // `rfind` with position 0 can match only at the very start, so this reads as "begins with". The
  // rest of the message is left open, and is printed if the check fails.
  EXPECT_EQ(outcome_text(added).rfind("error -32603: Failed to insert action_point: ", 0), 0u)
      << outcome_text(added);
  const auto changed =
      edit({{"action", "change"}, {"id", "ap1"}, {"assignee_speaker_id", "ghost"}});
  // The same unknown speaker in a change gives a sentence instead of an error, because the entry
  // passes a failed update on as text and a failed insert as an internal error.
  EXPECT_EQ(outcome_text(changed).rfind("text: Failed to update action_point ap1: ", 0), 0u)
      << outcome_text(changed);
  EXPECT_EQ(effects_text(changed), "");
}

TEST_F(EditActionPoint, TheSurfaceDecidesWhichMeetingsCount) {
  // Refused in the words used for an id that doesn't exist. The point is still there afterwards,
  // as the last call of this test shows by removing it.
  EXPECT_EQ(outcome_text(edit({{"action", "remove"}, {"id", "ap2"}}, McpSurface::Library)),
            "text: Action point ap2 not found");
  EXPECT_EQ(outcome_text(edit({{"action", "add"}, {"meeting_id", "hidden"}, {"description", "x"}},
                              McpSurface::Library)),
            "text: Meeting not found: hidden");
  // Has to come last, because it deletes 'ap2'. For this surface the meeting counts as editable,
  // so the same arguments now succeed.
  EXPECT_EQ(outcome_text(edit({{"action", "remove"}, {"id", "ap2"}}, McpSurface::Remote)),
            R"(json: {"removed":"ap2"})");
}

} // namespace
} // namespace vorma::app::mcp_server
