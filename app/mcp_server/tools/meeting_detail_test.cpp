#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/testing/tool_outcome_view.h"
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {
namespace {

using testing::error_text_of;
using testing::mcp_error_of;
using testing::structured_of;

class GetMeeting : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
         "externalRef) VALUES ('m1', 'Budget', 1700000000, 1700003725, 'ended', 'manual', "
         "'bring numbers', 'work:a:b');"
         "INSERT INTO meeting (id, startedAt, state, agentWorkspaceId) VALUES "
         "('hidden', 1700000000, 'ended', 'none'), ('pinned', 1700000000, 'ended', 'ws-1');"
         "INSERT INTO speaker (id, label) VALUES ('ana', 'Ana');"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt) VALUES ('s1', 'm1', 'ana', 'microphone', 'hello there', 7, 8, 1);"
         "INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, isOrganiser, "
         "createdAt) VALUES ('m1', 'lee@example.com', 'Lee', 'accepted', 1, 1);"
         "INSERT INTO note (id, meetingId, text, startTime, createdAt, updatedAt, author) VALUES "
         "('n1', 'm1', 'check this', 3725.9, 2, 2, 'Claude'), ('n2', 'm1', 'overall', NULL, 3, 3, "
         "NULL);"
         "INSERT INTO summary (id, meetingId, kind, content, createdAt, cutOff) VALUES "
         "('old', 'm1', 'notes', 'stale', 1600000000, NULL), "
         "('new', 'm1', 'notes', '<think>plan</think>\n  Final words \n', 1700000000.5, 1), "
         "('ch', 'm1', 'chapters', '[{\"timestamp\":\"00:00:00\",\"title\":\"Intro\"}]', 1, NULL);"
         "INSERT INTO action_point (id, sourceMeetingId, description, status, assigneeSpeakerId, "
         "createdBy, createdAt, updatedAt) VALUES "
         "('ap1', 'm1', 'Send the deck', 'open', 'ana', 'user', 1700000000, 1700000000);"
         "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES "
         "('ap1', 'm1', 1);"
         "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 1, 1);"
         "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 1)");
  }

  ToolOutcome get(const Json& args, McpSurface surface = McpSurface::Owner) {
    ReadToolContext context;
    context.surface = surface;
    return get_meeting_entry(pool(), context, args);
  }
};

TEST_F(GetMeeting, AnswersTheWholeMeetingInKeyOrder) {
  EXPECT_EQ(
      structured_of(get({{"meeting_id", "m1"}})).dump(),
      R"({"actionPoints":[{"assigneeLabel":"Ana","assigneeNameRaw":null,"assigneeSpeakerId":"ana",)"
      R"("createdAt":"2023-11-14T22:13:20.000Z","createdBy":"user","description":"Send the deck",)"
      R"("id":"ap1","sourceMeetingId":"m1","status":"open","updatedAt":"2023-11-14T22:13:20.000Z"}],)"
      R"("attendeeCount":1,"attendees":[{"email":"lee@example.com","name":"Lee","organiser":true,)"
      R"("response":"accepted","self":false}],"calendar":"work",)"
      R"("chapters":[{"timestamp":"00:00:00","title":"Intro"}],"contentKind":"meeting",)"
      R"("duration":"1h 2m","endedAt":"2023-11-14T23:15:25.000Z","externalId":"a:b","id":"m1",)"
      R"("lineNotes":[{"at":null,"author":"the user","text":"overall"},)"
      R"({"at":"1:02:05","author":"Claude","text":"check this"}],"notes":"bring numbers",)"
      R"("source":"manual","speakers":[{"id":"ana","label":"Ana"}],)"
      R"("startedAt":"2023-11-14T22:13:20.000Z","state":"ended",)"
      R"("stats":{"speakerCount":1,"utteranceCount":1,"wordCount":2},)"
      R"("summary":{"content":"Final words","cutOff":true,"generatedAt":"2023-11-14T22:13:20.500Z",)"
      R"("status":"available"},"tags":["Work"],"title":"Budget"})");
}

TEST_F(GetMeeting, ReadsItsArgumentByKeyOrPosition) {
  EXPECT_EQ(structured_of(get(Json::array({"m1"})))["id"], "m1");
  EXPECT_EQ(structured_of(get({{"meeting_id", "m1"}, {"extra", 1}}))["id"], "m1");
  struct Case {
    Json args;
    const char* message;
  };
  const Case refused[] = {
      {Json::object(), "missing field `meeting_id`"},
      {{{"meeting_id", nullptr}}, "missing field `meeting_id`"},
      {{{"meeting_id", 5}}, "`meeting_id`: invalid type: integer `5`, expected a string"},
      {Json::array(), "invalid length 0, expected struct GetMeetingArgs with 1 elements"},
      {"m1", "invalid type: string \"m1\", expected struct GetMeetingArgs"},
  };
  for (const auto& c : refused) {
    auto error = mcp_error_of(get(c.args));
    ASSERT_TRUE(error) << c.args.dump();
    EXPECT_EQ(error->code, kInvalidParams);
    EXPECT_EQ(error->message, c.message);
  }
}

TEST_F(GetMeeting, AMeetingNotThereOrHiddenIsNotFound) {
  struct Case {
    const char* id;
    McpSurface surface;
    bool found;
  };
  const Case cases[] = {
      {"nope", McpSurface::Owner, false},     {"", McpSurface::Owner, false},
      {"hidden", McpSurface::Owner, true},    {"hidden", McpSurface::Remote, true},
      {"hidden", McpSurface::Library, false}, {"pinned", McpSurface::Library, true},
      {"m1", McpSurface::Library, true},      {"nope", McpSurface::Library, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} on {}", c.id, static_cast<int>(c.surface)));
    auto outcome = get({{"meeting_id", c.id}}, c.surface);
    if (c.found) {
      EXPECT_EQ(structured_of(outcome)["id"], c.id);
    } else {
      EXPECT_EQ(error_text_of(outcome), fmt::format("Meeting not found: {}", c.id));
    }
  }
}

TEST_F(GetMeeting, OutsideCallersSeeNoAttendeeAddress) {
  for (auto surface : {McpSurface::Remote, McpSurface::Library}) {
    Json attendee = structured_of(get({{"meeting_id", "m1"}}, surface))["attendees"][0];
    EXPECT_TRUE(attendee["email"].is_null());
    EXPECT_EQ(attendee["name"], "Lee");
  }
}

TEST_F(GetMeeting, SplitsTheExternalReferenceAtItsFirstColon) {
  struct Case {
    const char* ref; // nullptr: NULL
    std::optional<std::string> calendar;
    std::optional<std::string> external_id;
  };
  const Case cases[] = {
      {"work:a:b", "work", "a:b"},
      {":", "", ""},
      {"abc", std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref ? c.ref : "NULL");
    exec(c.ref ? fmt::format("UPDATE meeting SET externalRef = '{}' WHERE id = 'm1'", c.ref)
               : std::string("UPDATE meeting SET externalRef = NULL WHERE id = 'm1'"));
    Json object = structured_of(get({{"meeting_id", "m1"}}));
    EXPECT_EQ(object.contains("calendar"), c.calendar.has_value());
    EXPECT_EQ(object.contains("externalId"), c.external_id.has_value());
    EXPECT_EQ(object.value("calendar", Json()), c.calendar ? Json(*c.calendar) : Json());
    EXPECT_EQ(object.value("externalId", Json()), c.external_id ? Json(*c.external_id) : Json());
  }
}

TEST_F(GetMeeting, AMeetingWithNothingAttachedHasEmptyLists) {
  Json object = structured_of(get({{"meeting_id", "pinned"}}));
  EXPECT_EQ(object["summary"].dump(),
            R"({"content":null,"generatedAt":null,"status":"not_generated"})");
  EXPECT_EQ(object["actionPoints"], Json::array());
  EXPECT_EQ(object["chapters"], Json::array());
  EXPECT_EQ(object["lineNotes"], Json::array());
  EXPECT_EQ(object["duration"], "In progress");
  EXPECT_EQ(object["title"], "New recording");
}

TEST_F(GetMeeting, UnreadableChaptersReadAsNone) {
  exec("UPDATE summary SET content = 'not a list' WHERE id = 'ch'");
  EXPECT_EQ(structured_of(get({{"meeting_id", "m1"}}))["chapters"], Json::array());
}

TEST_F(GetMeeting, ADatabaseFailureIsAnInternalError) {
  exec("DROP TABLE action_point_meeting");
  auto error = mcp_error_of(get({{"meeting_id", "m1"}}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kInternalError);
  EXPECT_TRUE(error->message.starts_with("Failed to prepare list_action_points_for_meeting: "))
      << error->message;
}

TEST_F(GetMeeting, LatestNotesSummaryTellsAMissingMeetingFromAMissingSummary) {
  auto missing = latest_notes_summary(pool(), "nope");
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(missing->meeting_found);
  auto none = latest_notes_summary(pool(), "pinned");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->meeting_found);
  EXPECT_FALSE(none->summary);
  auto latest = latest_notes_summary(pool(), "m1");
  ASSERT_TRUE(latest) << latest.error().message;
  ASSERT_TRUE(latest->summary);
  EXPECT_EQ(latest->summary->id, "new");
}

TEST_F(GetMeeting, TheToolItselfGivesNothingForAnUnknownId) {
  auto object = get_meeting_tool(pool(), McpSurface::Owner, "nope");
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_FALSE(*object);
}

} // namespace
} // namespace vorma::app::mcp_server
