/*
 * Runs schedule() against a real library database and checks both the outcome it returns and the
 * rows it leaves. The fixture seeds one owner speaker with a fixed id, builds requests for times
 * around now, and reads tables back as text, with columns joined by "|" and rows by ";". A typical
 * test creates a meeting, changes the request or alters the stored row with raw SQL, then
 * schedules the same reference again. The later tests make SQLite triggers refuse a write, to show
 * that a failed request leaves nothing behind.
 */
#include "app/meetings/meeting_schedule.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
namespace {

// Begins with a digit, so the owner sorts before e-mail addresses that start with a letter and
// comes first in the participant lists expected below.
constexpr std::string_view kOwner = "0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d";
constexpr std::string_view kRef = "cal:event-42";

// Accepted by default, which makes the invitee a participant. With "declined" the attendee row is
// still stored, but no participant comes of it.
calendar::AttendeeArg invitee(std::string email, std::string response = "accepted") {
  return calendar::AttendeeArg{std::move(email), std::nullopt, std::move(response), false, false};
}

class Schedule : public database::testing::LibraryTest {
protected:
  // The base fixture must set up first, because the SQL needs its database. Existing owner rows
  // are replaced so that there is exactly one owner, under the id the tests compare with.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec(fmt::format("DELETE FROM speaker WHERE isUser = 1; "
                     "INSERT INTO speaker (id, label, isUser) VALUES ('{}', 'Me', 1)",
                     kOwner));
  }

  // A request for the future with the test's reference.
  ScheduleRequest request(double start_in = 3600) {
    // The clock is read once, so start and end lie exactly 1800 seconds apart. A negative offset
    // gives a past meeting: -7200 starts two hours ago and ends 5400 seconds ago.
    const double now = now_seconds();
    ScheduleRequest r;
    r.title = "Design review";
    r.external_ref = std::string(kRef);
    r.start = now + start_in;
    r.end = now + start_in + 1800;
    return r;
  }

  // Goes on after a failure, since gtest's ASSERT macros cannot be used in a function that returns
  // a value. The substitute outcome pairs NotVisible with the id "error", which no test expects,
  // so the caller's own check fails as well.
  ScheduleOutcome run(const ScheduleRequest& r) {
    auto outcome = schedule(pool(), r);
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? *outcome : ScheduleOutcome{ScheduleStatus::NotVisible, "error"};
  }

  // Schedules the test's reference and gives the new meeting's id.
  std::string created(ScheduleRequest r) {
    // Holds only while the reference has no meeting yet; a second call with the same reference
    // would report Updated.
    const auto outcome = run(r);
    EXPECT_EQ(outcome.status, ScheduleStatus::Created);
    return outcome.meeting_id.value_or("");
  }

  // The text is pasted into the SELECT, so callers may pass expressions too: a comparison reads
  // back as 1 or 0, and a missing value as NULL.
  std::string meeting(std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM meeting ORDER BY rowid", columns));
  }
  // The left join keeps speakers that have no e-mail address. The owner is one of them and shows
  // up as the bare speaker id.
  std::string participants() {
    return rows("SELECT COALESCE(se.email, mp.speakerId) FROM meeting_participant mp "
                "LEFT JOIN speaker_email se ON se.speakerId = mp.speakerId ORDER BY 1");
  }
};

TEST_F(Schedule, CreatesAScheduledManualMeetingWithItsReferenceAndPeople) {
  auto r = request();
  r.meeting_url = TextPatch::set("https://meet.example/abc");
  r.calendar_description = TextPatch::set("Agenda");
  r.attendees =
      std::vector<calendar::AttendeeArg>{invitee("Ann@X.com"), invitee("bob@x.com", "declined")};
  const std::string id = created(r);
  EXPECT_TRUE(vorma::is_uuid_v4(id)) << id;

  // Comparing the id and the times inside SQL keeps the expected text fixed although these values
  // differ on each run. humanNotes is NULL because a request carries no notes.
  EXPECT_EQ(meeting("id = '" + id +
                    "', state, source, title, humanTitle, scheduledTitle, "
                    "externalRef, meetingUrl, calendarDescription, humanNotes, "
                    "startedAt = scheduledStartAt, endedAt = scheduledEndAt"),
            "1|scheduled|manual|Design review|Design review|Design review|cal:event-42|"
            "https://meet.example/abc|Agenda|NULL|1|1");
  EXPECT_EQ(rows("SELECT email, responseStatus FROM meeting_attendee ORDER BY email"),
            "Ann@X.com|accepted;bob@x.com|declined");
  // The owner on the microphone, plus the one invitee who did not decline.
  EXPECT_EQ(participants(), fmt::format("{};ann@x.com", kOwner));
  // One row only: the declined invitee got no speaker address, and neither did the owner.
  EXPECT_EQ(rows("SELECT source FROM speaker_email"), "assistant-auto");
}

// Two identical requests give two meetings, because without a reference there is nothing to match
// them by.
TEST_F(Schedule, WithoutReferenceAlwaysCreatesAndStoresNoReference) {
  auto r = request();
  r.external_ref.reset();
  const std::string first = created(r);
  const std::string second = created(r);
  EXPECT_NE(first, second);
  EXPECT_EQ(meeting("externalRef"), "NULL;NULL");
}

TEST_F(Schedule, SecondRequestForTheSameReferenceUpdatesAndMovesTheTimes) {
  const std::string id = created(request(3600));
  auto later = request(7200);
  later.title = "Design review (moved)";
  const auto outcome = run(later);
  EXPECT_EQ(outcome, (ScheduleOutcome{ScheduleStatus::Updated, id}));
  EXPECT_EQ(meeting("COUNT(*)"), "1");
  // fmt prints a double in its shortest form that reads back to the same value, so the times can
  // be compared for equality in SQL.
  EXPECT_EQ(meeting(fmt::format("title, humanTitle, scheduledTitle, startedAt = {0}, "
                                "scheduledStartAt = {0}, endedAt = {1}, scheduledEndAt = {1}",
                                later.start, later.end)),
            "Design review (moved)|Design review (moved)|Design review (moved)|1|1|1|1");
}

TEST_F(Schedule, BlankTitleStoresThePlaceholder) {
  auto r = request();
  r.title = " \t ";
  created(r);
  EXPECT_EQ(meeting("title, humanTitle, scheduledTitle"), "New recording|NULL|NULL");
  r.title = "  ";
  // Both columns were already NULL after the creation. Filling them first means the check below
  // passes only if the update itself clears them.
  exec("UPDATE meeting SET humanTitle = 'x', scheduledTitle = 'x'");
  EXPECT_EQ(run(r).status, ScheduleStatus::Updated);
  EXPECT_EQ(meeting("title, humanTitle, scheduledTitle"), "New recording|NULL|NULL");
}

TEST_F(Schedule, UpdateKeepsClearsOrSetsTheLinkAndDescription) {
  auto r = request();
  r.meeting_url = TextPatch::set("https://old");
  r.calendar_description = TextPatch::set("Old agenda");
  created(r);

  // Each update changes one field and keeps the other, so both directions are covered: the link is
  // kept and then cleared, the description set and then kept.
  r.meeting_url = TextPatch::keep();
  r.calendar_description = TextPatch::set("New agenda");
  EXPECT_EQ(run(r).status, ScheduleStatus::Updated);
  EXPECT_EQ(meeting("meetingUrl, calendarDescription"), "https://old|New agenda");

  r.meeting_url = TextPatch::clear();
  r.calendar_description = TextPatch::keep();
  EXPECT_EQ(run(r).status, ScheduleStatus::Updated);
  EXPECT_EQ(meeting("meetingUrl, calendarDescription"), "NULL|New agenda");
}

// The tombstone is looked up by reference alone; no meeting row is needed for it to block the
// request.
TEST_F(Schedule, TombstonedReferenceCreatesNothing) {
  exec(fmt::format("INSERT INTO external_meeting_tombstone (externalRef, deletedAt) "
                   "VALUES ('{}', 1)",
                   kRef));
  EXPECT_EQ(run(request()), (ScheduleOutcome{ScheduleStatus::Tombstoned, std::nullopt}));
  EXPECT_EQ(meeting("COUNT(*)"), "0");
}

TEST_F(Schedule, EndInThePastIsAlreadyOver) {
  auto r = request(-7200);
  EXPECT_EQ(run(r), (ScheduleOutcome{ScheduleStatus::AlreadyOver, std::nullopt}));
  EXPECT_EQ(meeting("COUNT(*)"), "0");

  // With a scheduled meeting for the reference: its id, and it stays as it was.
  const std::string id = created(request());
  // A snapshot of the whole row, so that a changed value in any column shows up and not just in
  // the ones a request sets.
  const std::string before = meeting("*");
  EXPECT_EQ(run(r), (ScheduleOutcome{ScheduleStatus::AlreadyOver, id}));
  EXPECT_EQ(meeting("*"), before);
}

// One stored state and the outcome expected for it. The name becomes the end of the test's name,
// so gtest wants it unique and made of letters, digits or underscores.
struct RecordedCase {
  const char* name;
  const char* state;
  bool has_segment;
  ScheduleStatus expected;
};

class ScheduleRecorded : public Schedule, public ::testing::WithParamInterface<RecordedCase> {};

TEST_P(ScheduleRecorded, LeavesAMeetingThatGotPastSchedulingAlone) {
  const RecordedCase& c = GetParam();
  const std::string id = created(request());
  // No WHERE is needed, as the test has created only one meeting.
  exec(fmt::format("UPDATE meeting SET state = '{}'", c.state));
  if (c.has_segment)
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('seg1', '{}', 'microphone', 'hi', 0, 1, 1)",
                     id));
  const std::string before = meeting("*");
  // Start, title and attendees all differ from the stored meeting, so even a partly applied
  // request would be noticed.
  auto r = request(9000);
  r.title = "Other";
  r.attendees = std::vector<calendar::AttendeeArg>{invitee("new@x.com")};
  EXPECT_EQ(run(r), (ScheduleOutcome{c.expected, id}));
  EXPECT_EQ(meeting("*"), before);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "0");
}

// For an ended meeting the segment decides: with one it counts as recorded, without one as over. A
// meeting still recording counts as recorded even before its first segment.
INSTANTIATE_TEST_SUITE_P(States, ScheduleRecorded,
                         ::testing::Values(RecordedCase{"EndedWithTranscript", "ended", true,
                                                        ScheduleStatus::AlreadyRecorded},
                                           RecordedCase{"EndedWithoutTranscript", "ended", false,
                                                        ScheduleStatus::AlreadyOver},
                                           RecordedCase{"BeingRecorded", "recording", false,
                                                        ScheduleStatus::AlreadyRecorded}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same row gives three answers: 'none' hides it under mode 2, without revealing its id; mode 0
// still updates it; and with another workspace value mode 2 may update it too.
TEST_F(Schedule, MeetingSwitchedOffForTheAssistantIsHiddenOnlyFromItsView) {
  const std::string id = created(request());
  exec("UPDATE meeting SET agentWorkspaceId = 'none'");
  auto r = request();
  r.access_mode = 2;
  EXPECT_EQ(run(r), (ScheduleOutcome{ScheduleStatus::NotVisible, std::nullopt}));
  r.access_mode = 0;
  EXPECT_EQ(run(r), (ScheduleOutcome{ScheduleStatus::Updated, id}));
  exec("UPDATE meeting SET agentWorkspaceId = 'ws-1'");
  r.access_mode = 2;
  EXPECT_EQ(run(r), (ScheduleOutcome{ScheduleStatus::Updated, id}));
}

// Participants are matched by trimmed, lower-case address, so Ann keeps her place. Bob leaves the
// participants but stays in the attendee list with his refusal, and Carl leaves both.
TEST_F(Schedule, UpdatePrunesInviteesThatWereDroppedOrDeclined) {
  auto r = request();
  r.attendees = std::vector<calendar::AttendeeArg>{invitee("ann@x.com"), invitee("Bob@X.com"),
                                                   invitee("carl@x.com")};
  created(r);
  EXPECT_EQ(participants(), fmt::format("{};ann@x.com;bob@x.com;carl@x.com", kOwner));

  // Ann differs only by case and spaces; Bob now declines; Carl is gone.
  r.attendees =
      std::vector<calendar::AttendeeArg>{invitee("  ANN@x.com "), invitee("bob@x.com", "declined")};
  EXPECT_EQ(run(r).status, ScheduleStatus::Updated);
  EXPECT_EQ(participants(), fmt::format("{};ann@x.com", kOwner));
  // The spaces are stored as given, which also puts Ann first: a space sorts before "b".
  EXPECT_EQ(rows("SELECT email FROM meeting_attendee ORDER BY email"), "  ANN@x.com ;bob@x.com");
}

TEST_F(Schedule, PruningTheLastSystemSpeakerReleasesTheSystemLock) {
  auto r = request();
  r.attendees = std::vector<calendar::AttendeeArg>{invitee("ann@x.com")};
  created(r);
  exec("UPDATE meeting SET micLocked = 1, systemLocked = 1");
  // An empty list is not the same as an absent one: it removes all invitees. The owner stays on
  // the microphone, so only the system lock is released.
  r.attendees = std::vector<calendar::AttendeeArg>{};
  EXPECT_EQ(run(r).status, ScheduleStatus::Updated);
  EXPECT_EQ(meeting("micLocked, systemLocked"), "1|0");
}

TEST_F(Schedule, RequestWithoutAttendeesLeavesPeopleAlone) {
  auto r = request();
  r.attendees = std::vector<calendar::AttendeeArg>{invitee("ann@x.com")};
  created(r);
  // Absent attendees mean "leave alone", so both the attendee row and the participant made from it
  // survive the update.
  r.attendees.reset();
  EXPECT_EQ(run(r).status, ScheduleStatus::Updated);
  EXPECT_EQ(rows("SELECT email FROM meeting_attendee"), "ann@x.com");
  EXPECT_EQ(participants(), fmt::format("{};ann@x.com", kOwner));
}

TEST_F(Schedule, AFailingStepAppliesNothing) {
  // The trigger makes SQLite refuse each attendee row with the text "refused", which ends the
  // reported message. The counts below then show that neither the meeting nor its participants
  // were kept.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON meeting_attendee BEGIN SELECT RAISE(ABORT, "
       "'refused'); END");
  auto r = request();
  r.attendees = std::vector<calendar::AttendeeArg>{invitee("ann@x.com")};
  auto outcome = schedule(pool(), r);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to insert attendee: refused");
  EXPECT_EQ(meeting("COUNT(*)"), "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_participant"), "0");

  // The writer is free again and nothing was left open.
  r.attendees.reset();
  // The trigger is still in place, so this request must carry no attendees. Created, rather than
  // Updated, confirms that the failed attempt left no meeting under the reference.
  EXPECT_EQ(run(r).status, ScheduleStatus::Created);
}

TEST_F(Schedule, FailedUpdateOfAColumnNamesIt) {
  created(request());
  // Fires only for an UPDATE that names meetingUrl, so writes to other columns go through.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF meetingUrl ON meeting BEGIN SELECT RAISE(ABORT, "
       "'refused'); END");
  auto r = request(5000);
  r.meeting_url = TextPatch::set("https://x");
  auto outcome = schedule(pool(), r);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to update meetingUrl: refused");
  // The stored start is not the requested one, so the new times were not kept when the link
  // failed.
  EXPECT_EQ(meeting(fmt::format("startedAt = {}", r.start)), "0");
}

} // namespace
} // namespace vorma::app::meetings
