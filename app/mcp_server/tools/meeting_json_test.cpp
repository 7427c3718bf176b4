#include "app/mcp_server/tools/meeting_json.h"

#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::mcp_server {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TimeTexts, TimeStampsAreUtcWithTruncatedMilliseconds) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {kNaN, "1970-01-01T00:00:00.000Z"},
      {1700000000.25, "2023-11-14T22:13:20.250Z"},
      {0.1237, "1970-01-01T00:00:00.123Z"},
      {0.12299999, "1970-01-01T00:00:00.122Z"},
      {59.9999, "1970-01-01T00:00:59.999Z"}, // never rounded up into the next second
      {-1, "1969-12-31T23:59:59.000Z"},
      {-0.5, "1970-01-01T00:00:00.500Z"}, // truncated toward zero, fraction kept as its size
      {951782400, "2000-02-29T00:00:00.000Z"},
      {253402300799, "9999-12-31T23:59:59.000Z"},
      {253402300800, "10000-01-01T00:00:00.000Z"},
      {-62162035200, "0000-03-01T00:00:00.000Z"},
      {-62162035201, "0000-02-29T23:59:59.000Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(iso_from_unix_secs(c.seconds), c.text) << c.seconds;
  // Beyond the 64-bit range the seconds saturate instead of overflowing.
  EXPECT_FALSE(iso_from_unix_secs(kInf).empty());
  EXPECT_FALSE(iso_from_unix_secs(-kInf).empty());
}

TEST(TimeTexts, CivilDatesFollowTheGregorianCalendar) {
  struct Case {
    std::int64_t days;
    CivilDate date;
  };
  const Case cases[] = {
      {0, {1970, 1, 1}},      {-1, {1969, 12, 31}}, {59, {1970, 3, 1}},    {11016, {2000, 2, 29}},
      {20528, {2026, 3, 16}}, {-719468, {0, 3, 1}}, {-719469, {0, 2, 29}}, {-719529, {-1, 12, 31}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
}

TEST(TimeTexts, DurationsShowMinutesAndHours) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0m"},       {59.9, "0m"},      {3599, "59m"},
      {3600, "1h 0m"}, {7530, "2h 5m"},   {-30, "0m"},
      {kNaN, "0m"},    {90061, "25h 1m"}, {kInf, "307445734561825860h 15m"}, // saturated minutes
  };
  for (const auto& c : cases)
    EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

TEST(TimeTexts, OffsetsPadMinutesAndSeconds) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {7, "00:07"},        {3599, "59:59"}, {3600, "1:00:00"}, {3725.9, "1:02:05"},
      {43389, "12:03:09"}, {-4, "00:00"},   {kNaN, "00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recording_offset_text(c.seconds), c.text) << c.seconds;
}

meetings::Meeting ended_meeting() {
  meetings::Meeting meeting;
  meeting.id = "m1";
  meeting.title = "Budget";
  meeting.started_at = 1700000000;
  meeting.ended_at = 1700003725;
  meeting.state = "ended";
  meeting.source = "manual";
  meeting.content_kind = "meeting";
  return meeting;
}

TEST(MeetingShapes, EntryHasItsNineKeysInByteOrder) {
  const std::vector<content::Tag> tags = {{"t2", "beta", 1, 0}, {"t1", "Alpha", 2, 0}};
  EXPECT_EQ(meeting_entry_json(ended_meeting(), tags).dump(),
            R"({"contentKind":"meeting","duration":"1h 2m","endedAt":"2023-11-14T23:15:25.000Z",)"
            R"("id":"m1","source":"manual","startedAt":"2023-11-14T22:13:20.000Z",)"
            R"("state":"ended","tags":["beta","Alpha"],"title":"Budget"})");
}

TEST(MeetingShapes, EntryOfAnOpenUntitledMeeting) {
  auto meeting = ended_meeting();
  meeting.ended_at.reset();
  meeting.title.reset();
  meeting.state = "processing";
  Json entry = meeting_entry_json(meeting, {});
  EXPECT_EQ(entry["duration"], "In progress");
  EXPECT_TRUE(entry["endedAt"].is_null());
  EXPECT_EQ(entry["title"], "New recording");
  EXPECT_EQ(entry["tags"], Json::array());
  meeting.title = "";
  EXPECT_EQ(meeting_entry_json(meeting, {})["title"], "");
}

TEST(MeetingShapes, TagsForAMeetingNotInTheMapAreEmpty) {
  const content::MeetingTags tags = {{"m1", {{"t1", "Work", 1, 0}}}};
  EXPECT_EQ(tags_for_meeting(tags, "m1").size(), 1u);
  EXPECT_TRUE(tags_for_meeting(tags, "m2").empty());
  EXPECT_EQ(tag_names(tags_for_meeting(tags, "m1")), Json::array({"Work"}));
}

transcript::MeetingDetail detail_with_attendees(std::size_t count) {
  transcript::MeetingDetail detail;
  detail.meeting = ended_meeting();
  detail.meeting.human_notes = "bring numbers";
  detail.segment_count = 12;
  detail.speaker_count = 2;
  detail.word_count = 345;
  detail.speakers = {{"s1", "Ana", std::nullopt, 1}, {"s2", std::nullopt, std::nullopt, 2}};
  for (std::size_t i = 0; i < count; ++i) {
    calendar::MeetingAttendee attendee;
    attendee.email = fmt::format("p{}@example.com", i);
    attendee.name = fmt::format("Person {}", i);
    attendee.response_status = "accepted";
    detail.attendees.push_back(attendee);
  }
  return detail;
}

TEST(MeetingShapes, MetadataAddsPeopleNotesAndCounts) {
  auto detail = detail_with_attendees(1);
  detail.attendees[0].is_organiser = true;
  Json object = meeting_metadata_json(detail, {}, McpSurface::Owner);
  EXPECT_EQ(object["attendeeCount"], 1);
  EXPECT_EQ(object["attendees"].dump(), R"([{"email":"p0@example.com","name":"Person 0",)"
                                        R"("organiser":true,"response":"accepted","self":false}])");
  EXPECT_EQ(object["notes"], "bring numbers");
  EXPECT_EQ(object["speakers"].dump(), R"([{"id":"s1","label":"Ana"},{"id":"s2","label":null}])");
  EXPECT_EQ(object["stats"].dump(), R"({"speakerCount":2,"utteranceCount":12,"wordCount":345})");
  EXPECT_EQ(object["title"], "Budget");
  EXPECT_EQ(object.size(), 14u);
  detail.meeting.human_notes.reset();
  EXPECT_TRUE(meeting_metadata_json(detail, {}, McpSurface::Owner)["notes"].is_null());
}

TEST(MeetingShapes, MetadataListsFiftyAttendeesButCountsAll) {
  Json object = meeting_metadata_json(detail_with_attendees(51), {}, McpSurface::Owner);
  EXPECT_EQ(object["attendeeCount"], 51);
  ASSERT_EQ(object["attendees"].size(), 50u);
  EXPECT_EQ(object["attendees"][49]["name"], "Person 49");
}

TEST(MeetingShapes, OnlyTheOwnerSeesAttendeeAddresses) {
  auto detail = detail_with_attendees(3);
  detail.attendees[1].name = "lee@example.com";
  detail.attendees[2].name = "";
  for (auto surface : {McpSurface::Remote, McpSurface::Library}) {
    Json attendees = meeting_metadata_json(detail, {}, surface)["attendees"];
    SCOPED_TRACE(static_cast<int>(surface));
    EXPECT_TRUE(attendees[0]["email"].is_null());
    EXPECT_EQ(attendees[0]["name"], "Person 0");
    EXPECT_TRUE(attendees[1]["name"].is_null());
    EXPECT_EQ(attendees[2]["name"], "");
  }
  Json owner = meeting_metadata_json(detail, {}, McpSurface::Owner)["attendees"];
  EXPECT_EQ(owner[1]["email"], "p1@example.com");
  EXPECT_EQ(owner[1]["name"], "lee@example.com");
}

TEST(MeetingShapes, ChaptersKeepTheirOrder) {
  const std::vector<content::ChapterRecord> chapters = {{"00:05:00", "Later"},
                                                        {"00:00:00", "Start"}};
  EXPECT_EQ(
      chapters_json(chapters).dump(),
      R"([{"timestamp":"00:05:00","title":"Later"},{"timestamp":"00:00:00","title":"Start"}])");
  EXPECT_EQ(chapters_json({}), Json::array());
}

class ActionPointShape : public database::testing::LibraryTest {};

TEST_F(ActionPointShape, NamesTheAssigneeByTheirLabel) {
  exec("INSERT INTO speaker (id, label) VALUES ('ana', 'Ana'), ('anon', NULL)");
  content::ActionPoint point{.id = "ap1",
                             .source_meeting_id = "m1",
                             .description = "Send the deck",
                             .status = "open",
                             .assignee_speaker_id = "ana",
                             .assignee_name_raw = "Anna",
                             .created_by = "llm",
                             .created_at = 1700000000.25,
                             .updated_at = 1700000001};
  EXPECT_EQ(action_point_json(pool(), point).dump(),
            R"({"assigneeLabel":"Ana","assigneeNameRaw":"Anna","assigneeSpeakerId":"ana",)"
            R"("createdAt":"2023-11-14T22:13:20.250Z","createdBy":"llm",)"
            R"("description":"Send the deck","id":"ap1","sourceMeetingId":"m1",)"
            R"("status":"open","updatedAt":"2023-11-14T22:13:21.000Z"})");
  for (const char* speaker : {"anon", "gone"}) {
    point.assignee_speaker_id = speaker;
    EXPECT_TRUE(action_point_json(pool(), point)["assigneeLabel"].is_null()) << speaker;
  }
  point.assignee_speaker_id.reset();
  point.assignee_name_raw.reset();
  Json unassigned = action_point_json(pool(), point);
  EXPECT_TRUE(unassigned["assigneeLabel"].is_null());
  EXPECT_TRUE(unassigned["assigneeSpeakerId"].is_null());
  EXPECT_TRUE(unassigned["assigneeNameRaw"].is_null());
}

} // namespace
} // namespace vorma::app::mcp_server
