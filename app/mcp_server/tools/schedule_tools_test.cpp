#include "app/mcp_server/tools/schedule_tools.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/testing/tool_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/text/limits.h"
#include "app/text/unicode.h"

namespace vorma::app::mcp_server {
namespace {

using testing::effects_text;
using testing::expect_refusals;
using testing::outcome_text;
using testing::RefusalCase;
using testing::structured_of;

constexpr const char* kStart = "2099-03-01T10:00:00+01:00";
constexpr const char* kEnd = "2099-03-01T11:00:00+01:00";

Json event(Json extra = Json::object()) {
  Json args = {{"title", "Design review"}, {"start", kStart}, {"end", kEnd}};
  args.update(extra);
  return args;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

Json invitees(std::size_t count) {
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i)
    list.push_back({{"email", fmt::format("p{}@x.org", i)}});
  return list;
}

class ScheduleTools : public database::testing::LibraryTest {
protected:
  ToolOutcome schedule(const Json& args, McpSurface surface = McpSurface::Owner) {
    context_.surface = surface;
    return schedule_meeting_entry(pool(), context_, args);
  }
  ToolOutcome cancel(const Json& args) {
    return cancel_scheduled_meeting_entry(pool(), context_, args);
  }
  // Schedules and gives the meeting id the call answered.
  std::string scheduled(const Json& args, const char* status = "created") {
    const auto outcome = schedule(args);
    EXPECT_EQ(structured_of(outcome)["status"], status) << outcome_text(outcome);
    const Json id = structured_of(outcome)["meetingId"];
    return id.is_string() ? id.get<std::string>() : std::string();
  }
  std::string meeting(std::string_view id, std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM meeting WHERE id = '{}'", columns, id));
  }

  ToolCallContext context_;
};

TEST_F(ScheduleTools, ScheduleRefusesWhatBreaksItsRules) {
  Json bad_address = event({{"attendees", {{{"email", "a@x.org"}}, {{"email", " jo@xorg"}}}}});
  const RefusalCase cases[] = {
      {{{"start", kStart}, {"end", kEnd}}, "error -32602: missing field `title`"},
      // A missing member or an unknown answer is named by its element's place.
      {event({{"attendees", Json::array({Json{{"email", "a@x.org"}}, Json{{"name", "Jo"}}})}}),
       "error -32602: missing field `attendees[1].email`"},
      {event({{"attendees", Json::array({Json::array({"a@x.org"}), Json::array()})}}),
       "error -32602: `attendees[1]`: invalid length 0, expected struct AttendeeArg with 5 "
       "elements"},
      {event({{"attendees", Json::array({Json{{"email", "a@x.org"}},
                                         Json{{"email", "b@x.org"}, {"response", "maybe"}}})}}),
       "error -32602: `attendees[1].response`: unknown variant `maybe`, expected one of "
       "`accepted`, `declined`, `tentative`, `pending`"},
      {event({{"attendees", "a@x.org"}}),
       "error -32602: `attendees`: invalid type: string \"a@x.org\", expected a sequence"},
      // A wrong element is named by its place, in the words of the tool's schema.
      {event({{"attendees", Json::array({Json{{"email", "a@x.org"}}, "b@x.org"})}}),
       "error -32602: `attendees[1]`: invalid type: string \"b@x.org\", expected an object "
       "with `email` (or an array in that key order)"},
      {event({{"attendees", Json::array({Json{{"email", 5}}})}}),
       "error -32602: `attendees[0].email`: invalid type: integer `5`, expected a string"},
      {event({{"external_id", "e"}, {"calendar", 12345}}),
       "error -32602: `calendar`: invalid type: integer `12345`, expected a string"},
      {event({{"title", " \t"}}), "text: The title is empty."},
      // Zero-width, word-joiner and no-break spaces draw nothing in the list.
      {event({{"title", "\u200B\u2060"}}), "text: The title is empty."},
      {event({{"title", " \u00A0 "}}), "text: The title is empty."},
      {event({{"title", std::string(text::kMaxNameLength + 1, 't')}}),
       "text: Meeting title can have at most 500 characters."},
      {event({{"title", std::string("a\0b", 3)}}), "text: Meeting title holds a NUL character."},
      {event({{"start", "2026-11-20T14:00:00"}, {"end", "soon"}}),
       "text: `start` \"2026-11-20T14:00:00\" is not a time. Use ISO 8601 with an offset, such as "
       "\"2026-11-20T14:00:00+01:00\"."},
      {event({{"end", "2026-11-20"}}),
       "text: `end` \"2026-11-20\" is not a time. Use ISO 8601 with an offset, such as "
       "\"2026-11-20T14:00:00+01:00\"."},
      {event({{"end", kStart}}), "text: `end` must be after `start`."},
      {event({{"meeting_url", "ftp://files.x.org/a"}}),
       "text: \"ftp://files.x.org/a\" is not an http or https link."},
      {event({{"meeting_url", "  "}}), "text: \"  \" is not an http or https link."},
      {event({{"attendees", invitees(101)}}),
       "text: 101 attendees is more than the 100 a meeting can take."},
      {bad_address, "text: \" jo@xorg\" is not an email address."},
      {event({{"calendar", "work:home"}}), "text: `calendar` can't contain a colon."},
      {event({{"external_id", "  "}}), "text: `external_id` is empty."},
      {event({{"calendar", "work"}}), "text: `calendar` only applies with `external_id`."},
  };
  expect_refusals(cases, [&](const Json& args) { return schedule(args); });
  for (const char* address :
       {"@x.org", "jo@xorg", "jo@x.org.", "j o@x.org", "jo@.x.org", "jo@x@y.org", "jo.x.org"}) {
    EXPECT_EQ(outcome_text(schedule(event({{"attendees", {{{"email", address}}}}}))),
              fmt::format("text: \"{}\" is not an email address.", address));
  }
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
}

TEST_F(ScheduleTools, ATitleUpToTheLimitIsStoredTrimmed) {
  // The limit counts characters of the trimmed title, not bytes.
  const std::string longest = repeat("é", text::kMaxNameLength);
  const std::string cases[] = {longest, "  " + longest + "  ", repeat("t", text::kMaxNameLength)};
  for (const std::string& title : cases) {
    const std::string id = scheduled(event({{"title", title}}));
    EXPECT_EQ(meeting(id, "title"), text::unicode_trim(title)) << title.size();
  }
}

TEST_F(ScheduleTools, TheSameEventIdUpdatesTheMeetingItMadeFirst) {
  const auto first = schedule(event({{"external_id", " evt-1 "}, {"calendar", "  "}}));
  const std::string id = structured_of(first)["meetingId"];
  EXPECT_EQ(outcome_text(first),
            fmt::format(R"(json: {{"meetingId":"{}","status":"created"}})", id));
  EXPECT_EQ(effects_text(first), "invalidate[upcoming,speakers,participants]");
  EXPECT_EQ(meeting(id, "externalRef, state, source, title, startedAt, endedAt"),
            ":evt-1|scheduled|manual|Design review|4076038800.0|4076042400.0");

  const auto second = schedule(event({{"external_id", "evt-1"}, {"title", "Moved"}}));
  EXPECT_EQ(outcome_text(second),
            fmt::format(R"(json: {{"meetingId":"{}","status":"updated"}})", id));
  EXPECT_EQ(effects_text(second),
            "invalidate[upcoming,meetings,meetingChrome,speakers,participants]");
  EXPECT_EQ(meeting(id, "title"), "Moved");

  // Another calendar's event of the same id is another meeting.
  EXPECT_NE(scheduled(event({{"external_id", "evt-1"}, {"calendar", "work"}})), id);
  EXPECT_EQ(rows("SELECT externalRef FROM meeting ORDER BY externalRef"), ":evt-1;work:evt-1");
}

TEST_F(ScheduleTools, LinkAndDescriptionAreKeptClearedOrSet) {
  const std::string id = scheduled(event({{"external_id", "e"},
                                          {"meeting_url", "  https://meet.x.org/abc  "},
                                          {"description", "Agenda\r\n- one  "}}));
  EXPECT_EQ(meeting(id, "meetingUrl, calendarDescription"), "https://meet.x.org/abc|Agenda\n- one");
  scheduled(event({{"external_id", "e"}}), "updated");
  EXPECT_EQ(meeting(id, "meetingUrl, calendarDescription"), "https://meet.x.org/abc|Agenda\n- one");
  scheduled(event({{"external_id", "e"}, {"meeting_url", nullptr}, {"description", " \n "}}),
            "updated");
  EXPECT_EQ(meeting(id, "meetingUrl, calendarDescription"), "NULL|NULL");
}

TEST_F(ScheduleTools, ExcludedAttendeesAreLeftOutButNeverTheUser) {
  settings::CalendarSettings calendar;
  calendar.excluded_attendee_patterns = {"*@bots.io", "Recruiting*"};
  context_.calendar = calendar;
  const Json people = {{{"email", " me@bots.io "}, {"self", true}, {"response", "accepted"}},
                       {{"email", "scheduler@bots.io"}},
                       {{"email", "hr@acme.com"}, {"name", "Recruiting team"}},
                       {{"email", "ann@acme.com"}, {"name", "  "}, {"organiser", true}}};
  const std::string id = scheduled(event({{"external_id", "e"}, {"attendees", people}}));
  EXPECT_EQ(rows(fmt::format("SELECT email, name, responseStatus, isOrganiser, isSelf FROM "
                             "meeting_attendee WHERE meetingId = '{}' ORDER BY email",
                             id)),
            "ann@acme.com|NULL|unknown|1|0;me@bots.io|NULL|accepted|0|1");
}

TEST_F(ScheduleTools, AnUpdateFollowsWhoIsStillInvited) {
  const auto participants = [this](const std::string& id) {
    return rows(fmt::format("SELECT se.email FROM meeting_participant mp JOIN speaker_email se ON "
                            "se.speakerId = mp.speakerId WHERE mp.meetingId = '{}' ORDER BY 1",
                            id));
  };
  const std::string id = scheduled(event(
      {{"external_id", "e"}, {"attendees", {{{"email", "a@x.org"}}, {{"email", "b@x.org"}}}}}));
  EXPECT_EQ(participants(id), "a@x.org;b@x.org");
  scheduled(event({{"external_id", "e"},
                   {"attendees",
                    {{{"email", "a@x.org"}}, {{"email", "b@x.org"}, {"response", "declined"}}}}}),
            "updated");
  EXPECT_EQ(participants(id), "a@x.org");
  EXPECT_EQ(rows("SELECT responseStatus FROM meeting_attendee WHERE email = 'b@x.org'"),
            "declined");
  scheduled(event({{"external_id", "e"}, {"attendees", nullptr}}), "updated");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_attendee"), "2");
  scheduled(event({{"external_id", "e"}, {"attendees", Json::array()}}), "updated");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_attendee"), "0");
  EXPECT_EQ(participants(id), "");
}

TEST_F(ScheduleTools, StatusesThatLeaveTheLibraryAlone) {
  // An end in the past without a reference: nothing stored.
  const auto past =
      schedule(event({{"start", "2000-01-01 10:00:00Z"}, {"end", "2000-01-01T11:00:00.999z"}}));
  EXPECT_EQ(outcome_text(past), R"(json: {"meetingId":null,"status":"ended"})");
  EXPECT_EQ(effects_text(past), "");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");

  const std::string recorded = scheduled(event({{"external_id", "rec"}}));
  exec(fmt::format("UPDATE meeting SET state = 'ended' WHERE id = '{}';"
                   "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                   "createdAt) VALUES ('s1', '{}', 'mic', 'hi', 0, 1, 1)",
                   recorded, recorded));
  EXPECT_EQ(outcome_text(schedule(event({{"external_id", "rec"}}))),
            fmt::format(R"(json: {{"meetingId":"{}","status":"recorded"}})", recorded));

  const std::string over = scheduled(event({{"external_id", "over"}}));
  exec(fmt::format("UPDATE meeting SET state = 'ended' WHERE id = '{}'", over));
  EXPECT_EQ(outcome_text(schedule(event({{"external_id", "over"}}))),
            fmt::format(R"(json: {{"meetingId":"{}","status":"ended"}})", over));

  exec("INSERT INTO external_meeting_tombstone (externalRef, deletedAt) VALUES (':gone', 1)");
  for (int call = 0; call < 2; ++call)
    EXPECT_EQ(outcome_text(schedule(event({{"external_id", "gone"}}))),
              R"(json: {"meetingId":null,"status":"deleted_by_user"})");

  const std::string hidden = scheduled(event({{"external_id", "hid"}}));
  exec(fmt::format("UPDATE meeting SET agentWorkspaceId = 'none' WHERE id = '{}'", hidden));
  EXPECT_EQ(outcome_text(schedule(event({{"external_id", "hid"}}), McpSurface::Library)),
            "text: That `external_id` belongs to a meeting this app can't see or change.");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "3");
}

TEST(OffsetTime, ReadsRfc3339WithAnOffsetOnly) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2026-11-20T14:00:00+01:00", 1795179600},
      {"2026-11-20 13:00:00Z", 1795179600},
      {" 2026-11-20t13:00:00z ", 1795179600},
      {"2026-11-20T14:00:00.750+01:00", 1795179600},
      {"2026-11-20T08:30:00-04:30", 1795179600},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-29T20:30:00Z", 1709238600},
      {"2026-11-20T14:00:00", std::nullopt},
      {"2026-11-20", std::nullopt},
      {"2026-02-30T10:00:00Z", std::nullopt},
      {"2026-11-20T24:00:00Z", std::nullopt},
      {"2026-11-20T14:00:00+1:00", std::nullopt},
      {"2026-11-20T14:00:00.Z", std::nullopt},
      {"2026-11-20T14:00Z", std::nullopt},
      {"26-11-20T14:00:00Z", std::nullopt},
      {"2026-11-20T14:00:00Z trailing", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    auto parsed = parse_offset_time("start", text);
    if (seconds) {
      EXPECT_EQ(parsed, *seconds) << text;
    } else {
      ASSERT_FALSE(parsed) << text;
      EXPECT_EQ(parsed.error().message,
                fmt::format("`start` \"{}\" is not a time. Use ISO 8601 with an offset, such as "
                            "\"2026-11-20T14:00:00+01:00\".",
                            text));
    }
  }
}

// Scheduled meetings the cancellations are tried on.
class CancelScheduled : public ScheduleTools {
protected:
  void SetUp() override {
    ScheduleTools::SetUp();
    exec("INSERT INTO meeting (id, startedAt, endedAt, state, source, externalRef, humanNotes) "
         "VALUES ('plain', 4e9, 4.1e9, 'scheduled', 'manual', 'work:e1', NULL),"
         "('ended', 1, 2, 'ended', 'manual', NULL, NULL),"
         "('recorded', 1, 2, 'ended', 'manual', NULL, NULL),"
         "('cal', 4e9, 4.1e9, 'scheduled', 'calendar', NULL, 'notes'),"
         "('noted', 4e9, 4.1e9, 'scheduled', 'manual', NULL, '  '),"
         "('spaces', 4e9, 4.1e9, 'scheduled', 'manual', NULL, NULL),"
         "('breaks', 4e9, 4.1e9, 'scheduled', 'manual', NULL, NULL),"
         "('tasked', 4e9, 4.1e9, 'scheduled', 'manual', NULL, NULL),"
         "('suggested', 4e9, 4.1e9, 'scheduled', 'manual', NULL, NULL),"
         "('open', 4e9, 4.1e9, 'scheduled', 'manual', NULL, 'mine');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
         "('s1', 'recorded', 'mic', 'hi', 0, 1, 1);"
         "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES "
         "('n1', 'spaces', '   ', 1, 1), ('n2', 'breaks', '\n\n', 1, 1);"
         "INSERT INTO action_point (id, sourceMeetingId, description, status, createdBy, "
         "createdAt, updatedAt) VALUES ('a1', 'tasked', 'x', 'open', 'user', 1, 1),"
         "('a2', 'suggested', 'x', 'suggested', 'llm', 1, 1)");
    context_.live.viewed_meeting_id = "open";
  }
};

TEST_F(CancelScheduled, OnlyAMeetingWithNothingOfTheUsersGoes) {
  struct Case {
    Json args;
    const char* answer;
    const char* effects;
  };
  const Case cases[] = {
      {{{"meeting_id", "ghost"}},
       R"(json: {"meetingId":null,"message":null,"status":"not_found"})",
       ""},
      {{{"meeting_id", "ended"}},
       R"(json: {"meetingId":"ended","message":"This meeting's time has passed; it stays in vorma )"
       R"(with its notes or action points.","status":"ended"})",
       ""},
      {{{"meeting_id", "recorded"}},
       R"(json: {"meetingId":"recorded","message":"This meeting has been recorded and belongs to )"
       R"(vorma now.","status":"recorded"})",
       ""},
      {{{"meeting_id", "cal"}},
       R"(json: {"meetingId":"cal","message":"This meeting comes from a calendar connected to )"
       R"(vorma. Cancel it there.","status":"from_calendar"})",
       ""},
      {{{"meeting_id", " open "}},
       R"(json: {"meetingId":"open","message":"The user has this meeting open in vorma, so it )"
       R"(stays. Tell the user it was cancelled so they can delete it.","status":"kept"})",
       ""},
      {{{"meeting_id", "breaks"}},
       R"(json: {"meetingId":"breaks","message":"This meeting has notes or action points on it, )"
       R"(so it stays in vorma and will still come up when it starts. Tell the user it was )"
       R"(cancelled so they can delete it.","status":"kept"})",
       ""},
      {{{"meeting_id", "tasked"}}, nullptr, ""},
      {{{"meeting_id", "spaces"}},
       R"(json: {"meetingId":"spaces","message":null,"status":"cancelled"})",
       "gone[spaces: upcoming,meetings]"},
      {{{"meeting_id", "noted"}},
       R"(json: {"meetingId":"noted","message":null,"status":"cancelled"})",
       "gone[noted: upcoming,meetings]"},
      {{{"meeting_id", "suggested"}},
       R"(json: {"meetingId":"suggested","message":null,"status":"cancelled"})",
       "gone[suggested: upcoming,meetings]"},
      {Json::array({nullptr, " e1 ", "work"}),
       R"(json: {"meetingId":"plain","message":null,"status":"cancelled"})",
       "gone[plain: upcoming,meetings]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto outcome = cancel(c.args);
    if (c.answer) {
      EXPECT_EQ(outcome_text(outcome), c.answer);
    } else {
      EXPECT_EQ(structured_of(outcome)["status"], "kept");
    }
    EXPECT_EQ(effects_text(outcome), c.effects);
  }
  EXPECT_EQ(rows("SELECT id FROM meeting ORDER BY id"), "breaks;cal;ended;open;recorded;tasked");
}

TEST_F(CancelScheduled, NeedsExactlyOneWayToNameTheMeeting) {
  const Json cases[] = {Json::object(),
                        {{"meeting_id", "plain"}, {"external_id", "e1"}},
                        {{"meeting_id", "  "}},
                        {{"calendar", "work"}, {"meeting_id", "plain"}}};
  EXPECT_EQ(outcome_text(cancel(cases[0])), "text: Pass either `meeting_id` or `external_id`.");
  EXPECT_EQ(outcome_text(cancel(cases[1])), "text: Pass either `meeting_id` or `external_id`.");
  EXPECT_EQ(outcome_text(cancel(cases[2])), "text: Pass either `meeting_id` or `external_id`.");
  EXPECT_EQ(outcome_text(cancel(cases[3])), "text: `calendar` only applies with `external_id`.");
  EXPECT_EQ(outcome_text(cancel({{"meeting_id", 5}})),
            "error -32602: `meeting_id`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "10");
}

TEST_F(CancelScheduled, ACancelledReferenceMayBeScheduledAgain) {
  ASSERT_EQ(structured_of(cancel({{"external_id", "e1"}, {"calendar", "work"}}))["status"],
            "cancelled");
  EXPECT_EQ(rows("SELECT count(*) FROM external_meeting_tombstone"), "0");
  const std::string id = scheduled(event({{"external_id", "e1"}, {"calendar", "work"}}));
  EXPECT_NE(id, "plain");
}

} // namespace
} // namespace vorma::app::mcp_server
