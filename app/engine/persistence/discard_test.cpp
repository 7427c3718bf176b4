/*
 * Checks what discard_meeting does to a meeting by building its row, dependants and files,
 * discarding it, and reading back the tables, folders, window events and log. Together the tests
 * fix the rules: an unclaimed discard spares the user's own work, a claimed one does not, and a
 * meeting that was scheduled goes back to 'scheduled' unless a sibling already holds its event.
 * The database part commits before the files go, so a file that cannot be removed does not change
 * the outcome.
 */
#include "app/engine/persistence/discard.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/discard_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using testing::discard::kMeeting;
using testing::discard::kOther;
using vorma::testing::LogCapture;

// Creates the parent folders first, since an ofstream does not create them and would quietly fail
// to open. The content does not matter, only that the file exists.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

class Discard : public testing::discard::DiscardTest {
protected:
  fs::path audio_folder() const { return state->audio_dir / std::string(kMeeting); }

  // The meeting's files in all three folders.
  void meeting_files() {
    touch(audio_folder() / "audio.mp3");
    // Voice references of different meetings share one folder and are told apart by the id that
    // starts the file name, so both name forms must be matched by the discard.
    touch(state->voicerefs_dir / fmt::format("{}.0.mixed.data", kMeeting));
    touch(state->voicerefs_dir / fmt::format("{}.mic.data", kMeeting));
  }
  // Call it before inserting meetings that name 'c1' as their calendar connection, so that the
  // reference has a row to point to.
  void calendar_connection() {
    exec("INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
         "VALUES ('c1', 'google', 'ann@example.com', 1, 1)");
  }
  // `claimed` stands for a discard the user's own work does not stop. The id can be replaced to
  // try ones that are not valid folder names.
  DiscardOutcome discard(bool claimed, std::string_view id = kMeeting) {
    return discard_meeting(pool(), id, app, claimed);
  }
  // Columns come back joined by '|' with NULL spelled out, and a row that does not exist gives an
  // empty string, which is how the tests recognise a deletion.
  std::string meeting_row(std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM meeting WHERE id = '{}'", columns, kMeeting));
  }
};

// One table for the choice between Deleted, Kept and Missing. Each case differs from the plain
// recording in its state, in one piece of user work or in the claim.
TEST_F(Discard, OutcomeFollowsTheRowAndTheUsersWork) {
  struct Case {
    const char* name;
    std::string setup; // SQL run after the meeting row exists
    std::string state = "ended";
    bool claimed = false;
    DiscardOutcome expected;
  };
  const std::string id(kMeeting);
  // What counts as the user's work is finer than "not empty": a title set to '' still keeps the
  // meeting, while a note of blanks does not. Action points count when the user made them, not
  // when the assistant did.
  const Case cases[] = {
      {"plain recording", "", "ended", false, DiscardOutcome::Deleted},
      {"not ended", "", "recording", false, DiscardOutcome::Missing},
      {"human title", "UPDATE meeting SET humanTitle = '' WHERE id = '" + id + "'", "ended", false,
       DiscardOutcome::Kept},
      {"human title, claimed", "UPDATE meeting SET humanTitle = 'Mine' WHERE id = '" + id + "'",
       "ended", true, DiscardOutcome::Deleted},
      {"human notes", "UPDATE meeting SET humanNotes = ' todo ' WHERE id = '" + id + "'", "ended",
       false, DiscardOutcome::Kept},
      {"note text",
       "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES ('n1', '" + id +
           "', 'remember', 1, 1)",
       "ended", false, DiscardOutcome::Kept},
      {"blank note",
       "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES ('n1', '" + id +
           "', '   ', 1, 1)",
       "ended", false, DiscardOutcome::Deleted},
      {"screenshot",
       "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('s1', '" +
           id + "', 1, 10, 10, 1)",
       "ended", false, DiscardOutcome::Kept},
      {"user action point (a deletion would take it)",
       "INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
       "updatedAt) VALUES ('a1', '" +
           id + "', 'call Ana', 'user', 1, 1)",
       "ended", false, DiscardOutcome::Kept},
      {"assistant action point",
       "INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
       "updatedAt) VALUES ('a1', '" +
           id + "', 'send notes', 'assistant', 1, 1)",
       "ended", false, DiscardOutcome::Deleted},
      {"note text, claimed",
       "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES ('n1', '" + id +
           "', 'remember', 1, 1)",
       "ended", true, DiscardOutcome::Deleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt) VALUES ('{}', '{}', 1000)", id,
                     c.state));
    // Runs after the insert because the updates and dependants need the meeting row.
    if (!c.setup.empty()) exec(c.setup);
    EXPECT_EQ(discard(c.claimed), c.expected);
    const bool gone = c.expected == DiscardOutcome::Deleted;
    // Outcomes other than Deleted must leave the state as it was, so the "not ended" case still
    // reads 'recording' afterwards.
    EXPECT_EQ(meeting_row("state"), gone ? "" : c.state);
    // Action points are cleared by hand, while notes and screenshots go with the meeting row. The
    // note cases rely on that, since they insert the id 'n1' again and again.
    exec("DELETE FROM action_point; DELETE FROM meeting");
  }
}

TEST_F(Discard, DeletionTakesDependantsFilesAndTellsTheWindows) {
  ended_meeting(kMeeting);
  exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                   "createdAt) VALUES ('g1', '{}', 'microphone', 'hi', 0, 1, 1)",
                   kMeeting));
  // This entry names the meeting inside its key text, where no foreign key can reach it, so the
  // discard has to delete it explicitly.
  exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('phone_ended_here:{}', '1')", kMeeting));
  meeting_files();
  LogCapture logs;

  EXPECT_EQ(discard(false), DiscardOutcome::Deleted);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM segment"), "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_state WHERE k LIKE 'phone_ended_here:%'"), "0");
  EXPECT_FALSE(fs::exists(audio_folder()));
  // The shared voice-reference folder itself stays; only the files of this meeting leave it.
  EXPECT_TRUE(fs::is_empty(state->voicerefs_dir));
  EXPECT_TRUE(logs.contains(fmt::format("Discarded meeting {}: Deleted", kMeeting)));
  // Exactly one invalidation is expected, naming all the affected domains at once. A further event
  // or a changed order of domains fails the comparison.
  EXPECT_EQ(
      events("db:invalidated"),
      testing::discard::Lines{R"({"domains":["meetings","upcoming","meetingChrome","transcript",)"
                              R"("speakers","summary"]})"});
  // The payload is the id as a JSON string, hence the quotes inside the expected text.
  EXPECT_EQ(events("meeting:gone"), testing::discard::Lines{fmt::format("\"{}\"", kMeeting)});
  EXPECT_EQ(speakers->calls.lines(), testing::discard::Lines{fmt::format("forget {}", kMeeting)});
}

// The row returns to what the calendar knew: the scheduled times 900 and 2700 become startedAt and
// endedAt, and the detected app, stop cause, mic lock and keepAudio are cleared. The title equals
// peopleTitle, so it counts as derived from the people heard and falls back to the default.
TEST_F(Discard, FlippedCalendarMeetingGoesBackToScheduled) {
  calendar_connection();
  ended_meeting(kMeeting,
                ", title, peopleTitle, scheduledStartAt, scheduledEndAt, calendarSource, "
                "calendarConnectionId, calendarId, calendarEventId, detectedApp, stopCause, "
                "micLocked, keepAudio",
                ", 'Ana, Ben', 'Ana, Ben', 900, 2700, 'google', 'c1', 'cal', 'ev1', 'zoom', "
                "'user', 1, 1");
  meeting_files();

  EXPECT_EQ(discard(false), DiscardOutcome::Reverted);
  EXPECT_EQ(meeting_row("state, startedAt, endedAt, title, peopleTitle, detectedApp, stopCause, "
                        "micLocked, keepAudio"),
            "scheduled|900.0|2700.0|New recording|NULL|NULL|NULL|0|0");
  EXPECT_FALSE(fs::exists(audio_folder()));
  // Windows are told the meeting is gone even though its row survives, because the recording they
  // may be showing no longer exists.
  EXPECT_EQ(events("meeting:gone").size(), 1u);
}

// 'Planning' differs from 'Ana, Ben', so it did not come from the people title and stays. The row
// has a scheduled start but no calendar fields, which shows that the start alone is enough for a
// revert; without a scheduled end, endedAt becomes NULL.
TEST_F(Discard, RevertKeepsATitleOtherThanThePeopleTitle) {
  ended_meeting(kMeeting, ", title, peopleTitle, scheduledStartAt",
                ", 'Planning', 'Ana, Ben', 900");
  EXPECT_EQ(discard(false), DiscardOutcome::Reverted);
  EXPECT_EQ(meeting_row("state, title, peopleTitle, endedAt"), "scheduled|Planning|NULL|NULL");
}

// Both rows carry the same calendar event. A revert would leave two scheduled meetings for it, so
// the recorded one is deleted and the sibling stands for the event.
TEST_F(Discard, CalendarMeetingWithAScheduledSiblingIsDeleted) {
  const std::string calendar = ", scheduledStartAt, calendarSource, calendarConnectionId, "
                               "calendarId, calendarEventId";
  const std::string event = ", 900, 'google', 'c1', 'cal', 'ev1'";
  calendar_connection();
  ended_meeting(kMeeting, calendar, event);
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt{}) VALUES ('{}', 'scheduled', 900{})",
                   calendar, kOther, event));

  EXPECT_EQ(discard(false), DiscardOutcome::Deleted);
  EXPECT_EQ(rows("SELECT id, state FROM meeting"), fmt::format("{}|scheduled", kOther));
}

// A revert keeps the row, so the user's action point has something to stay attached to and does
// not force a Kept as it would for a deletion. 'auto' goes with the recording; 'theirs' belongs to
// kOther and loses only its link to the discarded meeting.
TEST_F(Discard, UserActionPointsStayAndLinksToOtherMeetingsGo) {
  ended_meeting(kMeeting, ", scheduledStartAt", ", 900"); // reverted: the row stays
  ended_meeting(kOther);
  exec(fmt::format(
      "INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
      "updatedAt) VALUES ('mine', '{0}', 'call Ana', 'user', 1, 1), "
      "('auto', '{0}', 'send notes', 'assistant', 1, 1), "
      "('theirs', '{1}', 'book room', 'assistant', 1, 1)",
      kMeeting, kOther));
  exec(fmt::format("INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES "
                   "('mine', '{0}', 1), ('theirs', '{0}', 1), ('theirs', '{1}', 1)",
                   kMeeting, kOther));

  EXPECT_EQ(discard(false), DiscardOutcome::Reverted);
  EXPECT_EQ(rows("SELECT id FROM action_point ORDER BY id"), "mine;theirs");
  // The comparison prints 1 for a link to the discarded meeting and 0 for another, so
  // "mine|1;theirs|0" means each point has one link left.
  EXPECT_EQ(rows("SELECT actionPointId, meetingId = '" + std::string(kMeeting) +
                 "' FROM action_point_meeting ORDER BY actionPointId, 2"),
            "mine|1;theirs|0");
}

TEST_F(Discard, UnsafeIdNeverRemovesAFolder) {
  const fs::path victim = dir_.path() / "victim";
  touch(victim / "keep.txt");
  // A real folder inside the audio directory, so the refusal of "plain" can only come from the
  // form of the id and not from a path that leads outside.
  touch(state->audio_dir / "plain" / "keep.txt");
  for (std::string_view id : {"../victim", "plain"}) {
    SCOPED_TRACE(id);
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt) VALUES ('{}', 'ended', 1)", id));
    LogCapture logs;
    // Even a claimed discard is refused, and before the row is touched: Kept comes back and both
    // meetings are still there at the end.
    EXPECT_EQ(discard(true, id), DiscardOutcome::Kept);
    EXPECT_TRUE(logs.contains("Refusing to delete audio for unsafe id"));
  }
  EXPECT_TRUE(fs::exists(victim / "keep.txt"));
  EXPECT_TRUE(fs::exists(state->audio_dir / "plain" / "keep.txt"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "2");
}

TEST_F(Discard, FilesThatCannotGoAfterTheCommitLeaveTheOutcome) {
  ended_meeting(kMeeting);
  touch(audio_folder() / "audio.mp3");
  // A voice-reference "folder" that is a file: listing its shards fails.
  fs::remove_all(state->voicerefs_dir);
  // A plain file now stands where the folder was.
  touch(state->voicerefs_dir);
  LogCapture logs;

  // The row is already gone when the clean-up fails, so the outcome stays Deleted and the windows
  // still hear of it; the leftovers are only logged.
  EXPECT_EQ(discard(false), DiscardOutcome::Deleted);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "0");
  EXPECT_TRUE(logs.contains(fmt::format("Discarded meeting {} left files behind", kMeeting)));
  EXPECT_EQ(events("meeting:gone").size(), 1u);
}

// With no row there is nothing to remove and no window to tell, so a repeated discard has no
// visible effect beyond its log line.
TEST_F(Discard, MissingMeetingIsLeftAlone) {
  LogCapture logs;
  EXPECT_EQ(discard(false), DiscardOutcome::Missing);
  EXPECT_TRUE(logs.contains(fmt::format("Discard of {} did not proceed: Missing", kMeeting)));
  EXPECT_TRUE(events("meeting:gone").empty());
}

} // namespace
} // namespace vorma::app::engine
