/*
 * Puts a library database into the states an interrupted run leaves, runs start-up recovery on it
 * and compares the rows that remain, read back as text, with the expected ones. The fixture's
 * helpers insert meetings, lines and sync_state keys by plain SQL, so a test can build a state
 * without going through the app. The current time is passed in, which makes ends, stamps and ages
 * exact. The later tests do the same for restarted meetings, for ending a meeting at its audio's
 * length, and for the two shared helpers that finalize a meeting's times and write a time as text.
 */
#include "app/meetings/recovery.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/meetings/meeting_sync_keys.h"
#include "app/meetings/meetings_lifecycle.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::meetings {
namespace {

using vorma::testing::LogCapture;

// Passed in as the current time, so that ages and stamps are the same on each run. It is a whole
// number of seconds and is therefore stored in sync_state without a fraction.
constexpr double kNow = 1700000000.0;

// The helpers paste their values into the SQL unescaped, so an id or a key given to them must not
// contain a quote.
class RecoveryTest : public database::testing::LibraryTest {
protected:
  // The extra columns and values are spliced in right behind the fixed ones. Both must therefore
  // start with a comma and name the same items in the same order, with text values carrying their
  // own quotes, as in ", stopCause" with ", 'callEnded'".
  void meeting(const std::string& id, const std::string& state, double started_at,
               const std::string& extra_columns = "", const std::string& extra_values = "") {
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt{}) VALUES ('{}', '{}', {}{})",
                     extra_columns, id, state, started_at, extra_values));
  }
  // The stop cause starts as 'user', so a test can tell an import that recovery ended, which reads
  // 'recovered', from one it left alone.
  void import(const std::string& id, const std::string& state, double started_at) {
    meeting(id, state, started_at, ", source, contentKind, stopCause",
            ", 'imported', 'import', 'user'");
  }
  // end_time counts seconds from the meeting's start, while created_at is a wall-clock time.
  // Recovery ends a recording by the second and an import by the first, so tests give both.
  void segment(const std::string& id, const std::string& meeting_id, double end_time,
               double created_at) {
    exec(fmt::format(
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
        "VALUES ('{}', '{}', 'microphone', 'hello', 0, {}, {})",
        id, meeting_id, end_time, created_at));
  }
  void key(const std::string& k, const std::string& v) {
    exec(fmt::format("INSERT INTO sync_state (k, v) VALUES ('{}', '{}')", k, v));
  }
};

// rec-lines ends at 175.5, the later createdAt of its two lines, and rec-empty at its own start,
// 200. An end already stored (333.0) is kept, and so is the stop cause of a meeting that is not an
// import.
TEST_F(RecoveryTest, UnfinishedMeetingsEndAtTheirLastLineOrTheirStart) {
  meeting("rec-lines", "recording", 100.0, ", stopCause", ", 'callEnded'");
  segment("s1", "rec-lines", 10.0, 150.0);
  segment("s2", "rec-lines", 20.0, 175.5);
  meeting("rec-empty", "processing", 200.0);
  meeting("crashed-ended", "crashed", 300.0, ", endedAt", ", 333.0");
  meeting("done", "ended", 400.0, ", endedAt", ", 444.0");
  meeting("planned", "scheduled", 500.0);

  LogCapture logs;
  ASSERT_TRUE(recover_unfinished_meetings(pool(), kNow));
  EXPECT_EQ(rows("SELECT id, state, endedAt, stopCause FROM meeting ORDER BY startedAt"),
            "rec-lines|ended|175.5|callEnded;" // a wall-clock createdAt, not an offset
            "rec-empty|ended|200.0|NULL;"
            "crashed-ended|ended|333.0|NULL;"
            "done|ended|444.0|NULL;"
            "planned|scheduled|NULL|NULL");
  // The recording, the processing and the crashed row make three; the ended and the scheduled one
  // are not counted.
  EXPECT_TRUE(
      logs.contains("Recovered 3 meeting(s) left in non-terminal state from previous session"));
}

TEST_F(RecoveryTest, StaleImportsGetTheirRecordedTimesBack) {
  import("imp", "recording", 5000.0);
  // The import's end is its recorded start plus the later endTime of its lines, 1000.25 + 95.5 =
  // 1095.75. The createdAt values only tell when the import wrote the lines and must not show up
  // in the result.
  segment("s1", "imp", 40.0, 5010.0);
  segment("s2", "imp", 95.5, 5020.0);
  key("import_recorded_at:imp", "1000.25");
  import("imp-nokey", "processing", 6000.0); // keeps its times, still 'recovered'
  import("imp-ended", "ended", 7000.0);      // finished: untouched, its key stays
  key("import_recorded_at:imp-ended", "1.0");

  LogCapture logs;
  ASSERT_TRUE(recover_unfinished_meetings(pool(), kNow));
  EXPECT_EQ(rows("SELECT id, state, startedAt, endedAt, stopCause FROM meeting ORDER BY id"),
            "imp|ended|1000.25|1095.75|recovered;"
            "imp-ended|ended|7000.0|NULL|user;"
            "imp-nokey|ended|6000.0|6000.0|recovered");
  // The key of imp has been used and is replaced by a stamp holding the time of the recovery.
  // imp-nokey had no key and gets no stamp, and neither import is noted as a killed recording.
  EXPECT_EQ(rows("SELECT k, v FROM sync_state ORDER BY k"),
            "import_recorded_at:imp-ended|1.0;phone_ended_here:imp|1700000000");
  EXPECT_TRUE(logs.contains("Recovered 2 meeting(s)"));
}

// Killed between the creation of its row and the row's filing as an import:
// still an import, never a plain meeting of no length, nor the recording whose
// working folder the next start rescues. A phone recording's import ended so
// is found as a leftover and imported again when it is handed over again.
TEST_F(RecoveryTest, AnImportKilledBeforeItWasFiledEndsAsARecoveredImport) {
  meeting("rec", "recording", 100.0);
  // Only the source marks this row as an import, since contentKind is not set. It started after
  // rec, so it would be the one noted if it passed for a recording.
  meeting("unfiled", "recording", 200.0, ", source", ", 'imported'");
  // Has the same source but is already ended, so its contentKind must not be turned back to
  // 'import'.
  meeting("promoted", "ended", 300.0, ", source, contentKind, endedAt",
          ", 'imported', 'meeting', 360.0"); // a phone recording moved to the meetings
  auto recovered = recover_unfinished_meetings(pool(), kNow);
  ASSERT_TRUE(recovered) << recovered.error().message;
  auto noted = killed_recording(pool());
  ASSERT_TRUE(noted) << noted.error().message;
  EXPECT_EQ(*noted, std::optional<std::string>("rec"));
  EXPECT_EQ(rows("SELECT id, state, contentKind, stopCause FROM meeting ORDER BY startedAt"),
            "rec|ended|meeting|NULL;"
            "unfiled|ended|import|recovered;"
            "promoted|ended|meeting|NULL");
}

// Without lines there is nothing to add to the recorded start, so both times become 1234.5 and the
// old start of 5000 is gone from the row.
TEST_F(RecoveryTest, ImportWithoutLinesEndsAtItsRecordedStart) {
  import("imp", "crashed", 5000.0);
  key("import_recorded_at:imp", "1234.5");
  ASSERT_TRUE(recover_unfinished_meetings(pool(), kNow));
  EXPECT_EQ(rows("SELECT startedAt, endedAt FROM meeting"), "1234.5|1234.5");
}

TEST_F(RecoveryTest, StartingRowsAreReapedWithTheirDependents) {
  meeting("s-a", "starting", 1.0);
  meeting("s-b", "starting", 2.0);
  meeting("keep", "ended", 3.0);
  segment("line", "s-a", 1.0, 1.5);
  LogCapture logs;
  ASSERT_TRUE(recover_unfinished_meetings(pool(), kNow));
  EXPECT_EQ(rows("SELECT id FROM meeting"), "keep");
  // The only line belonged to s-a, so a count of zero shows that it was deleted along with its
  // meeting.
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "0");
  EXPECT_TRUE(logs.contains("Reaped 2 orphaned 'starting' meeting(s) from a previous session"));
  // Reaped rows are deleted rather than ended, so they do not add to the count of recovered
  // meetings.
  EXPECT_FALSE(logs.contains("Recovered"));
}

// A count of zero is kept out of the log, for the ended meetings as for the reaped ones.
TEST_F(RecoveryTest, NothingUnfinishedLogsNothing) {
  meeting("done", "ended", 1.0);
  LogCapture logs;
  ASSERT_TRUE(recover_unfinished_meetings(pool(), kNow));
  EXPECT_FALSE(logs.contains("Recovered"));
  EXPECT_FALSE(logs.contains("Reaped"));
}

TEST_F(RecoveryTest, AFailedStepLeavesNothingOfTheRecoveryBehind) {
  import("imp", "recording", 5000.0);
  key("import_recorded_at:imp", "1000");
  meeting("rec", "recording", 1.0);
  // The stamp of the ended import cannot be written.
  exec("CREATE TRIGGER refuse_stamp BEFORE INSERT ON sync_state WHEN NEW.k LIKE "
       "'phone_ended_here:%' "
       "BEGIN SELECT RAISE(ABORT, 'no stamps today'); END");
  auto recovered = recover_unfinished_meetings(pool(), kNow);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message, "Failed to stamp imp as ended here: no stamps today");
  // Nothing failed for rec itself, yet it must still be 'recording' too, because both meetings are
  // ended in the same transaction.
  EXPECT_EQ(rows("SELECT id, state FROM meeting ORDER BY id"), "imp|recording;rec|recording");
  auto writer = pool().lock_writer();
  // SQLite does not nest transactions, so one left open on the writer would make the next begin
  // fail.
  EXPECT_FALSE((*writer)->in_transaction());
}

// The note outlasts the start: one killed before its rescue leaves it for the
// next, whose recovery finds nothing recording and keeps it; the rescue forgets it.
TEST_F(RecoveryTest, NotesTheLatestRecordingAKilledRunLeft) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> recordings; // id, startedAt
    bool with_import;
    std::optional<std::string> expected;
  };
  // In the last case the import started at 1000 and the recordings at 100 and 200. The import is
  // passed over although it is the latest, and of the two recordings "new" wins.
  const Case cases[] = {
      {"none", {}, true, std::nullopt},
      {"one", {{"rec", 100.0}}, false, "rec"},
      {"latest started, an import later still", {{"old", 100.0}, {"new", 200.0}}, true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so each clears the meetings of the one before; that one's note
    // was already forgotten at its end.
    exec("DELETE FROM meeting");
    for (const auto& [id, started] : c.recordings)
      meeting(id, "recording", started);
    // Starts at 900, after each of the recordings, so it would be the one noted if 'processing'
    // counted as a killed recording.
    meeting("done", "processing", 900.0); // ended by recovery too, but not recording
    if (c.with_import) import("imp", "recording", 1000.0);
    ASSERT_TRUE(recover_unfinished_meetings(pool(), kNow));
    // The id is part of the key and the value is the time of the recovery that noted it. The
    // second recovery, a minute later, does not rewrite it.
    const std::string noted =
        c.expected ? fmt::format("killed_recording:{}|{}", *c.expected, kNow) : "";
    EXPECT_EQ(rows("SELECT k, v FROM sync_state WHERE k GLOB 'killed_recording:*'"), noted);

    ASSERT_TRUE(recover_unfinished_meetings(pool(), kNow + 60)); // the next start's
    auto kept = killed_recording(pool());
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, c.expected);
    // Forgetting must also succeed when nothing was noted, as in the first case.
    ASSERT_TRUE(forget_killed_recording(pool()));
    auto forgotten = killed_recording(pool());
    ASSERT_TRUE(forgotten) << forgotten.error().message;
    EXPECT_EQ(*forgotten, std::nullopt);
  }
}

struct RestartCase {
  const char* name;
  // Seconds from the row's endedAt to kNow.
  double age;
  bool resumed;
};

class RestartTest : public RecoveryTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartTest, RecentRestartIsHandedBackElseEnded) {
  const auto& c = GetParam();
  meeting("r", "restarting", 1.0, ", endedAt", fmt::format(", {}", kNow - c.age));
  LogCapture logs;
  auto found = finalize_expired_restart(pool(), kNow);
  ASSERT_TRUE(found) << found.error().message;
  if (c.resumed) {
    EXPECT_EQ(*found, "r");
    EXPECT_EQ(rows("SELECT state FROM meeting"), "restarting");
    // kNow - 59.9 has no exact double, but the log rounds the age to a tenth of a second and so
    // still reads 59.9.
    EXPECT_TRUE(logs.contains(
        fmt::format("Found restarting meeting r ({:.1f}s ago, within 60s threshold)", c.age)));
  } else {
    EXPECT_EQ(*found, std::nullopt);
    EXPECT_EQ(rows("SELECT state FROM meeting"), "ended");
    EXPECT_TRUE(logs.contains(fmt::format(
        "Restarting meeting r expired ({:.1f}s ago, threshold 60s) \u2014 finalizing", c.age)));
  }
}

// The window does not include its limit: an age of 59.9 s is resumed, one of 60.0 s has expired.
// The case's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Window, RestartTest,
                         ::testing::Values(RestartCase{"just_now", 0.5, true},
                                           RestartCase{"almost", 59.9, true},
                                           RestartCase{"exactly", 60.0, false},
                                           RestartCase{"long_ago", 3600.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Relaunches whose resumes never went live leave older 'restarting' rows: only
// the latest relaunch's meeting may resume, every other one ends.
TEST_F(RecoveryTest, OnlyTheLatestRecentRestartStaysTheOthersEnd) {
  struct Case {
    const char* what;
    double newer_age;
    std::optional<std::string> resumed;
    const char* states;
  };
  for (const Case& c : {
           // Here "newer" ended 10 s ago and "older" 15 s ago. Both are within the 60 s, but only
           // the latest may stay, so "older" ends. In the second case the ages are 90 and 95 s,
           // and none stays.
           Case{"the latest is recent", 10, "newer",
                "newer|restarting;no-end|ended;older|ended;other|ended;stopped|ended"},
           Case{"the latest has expired", 90, std::nullopt,
                "newer|ended;no-end|ended;older|ended;other|ended;stopped|ended"},
       }) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM meeting");
    // "older" is recent too, but an earlier relaunch left it.
    meeting("older", "restarting", 1.0, ", endedAt", fmt::format(", {}", kNow - c.newer_age - 5));
    meeting("newer", "restarting", 2.0, ", endedAt", fmt::format(", {}", kNow - c.newer_age));
    // It started after "newer" but has no end to measure the window from, so it must not be taken
    // for the latest relaunch.
    meeting("no-end", "restarting", 3.0);
    meeting("other", "restarting", 4.0, ", endedAt", fmt::format(", {}", kNow - 7200));
    // Ended more recently than "newer", which shows that the state is checked before the ends are
    // compared.
    meeting("stopped", "ended", 5.0, ", endedAt", fmt::format(", {}", kNow - 1));
    LogCapture logs;
    auto found = finalize_expired_restart(pool(), kNow);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, c.resumed);
    EXPECT_EQ(rows("SELECT id, state FROM meeting ORDER BY id"), c.states);
    // "older" is logged as left by an earlier relaunch in both cases, even when the latest has
    // expired as well.
    EXPECT_TRUE(logs.contains(
        "Restarting meeting older was left by an earlier relaunch \u2014 finalizing"));
    // The times stand: each ended when its run was restarted.
    EXPECT_EQ(rows("SELECT id, endedAt FROM meeting WHERE id = 'other'"),
              fmt::format("other|{:.1f}", kNow - 7200));
    // The first call leaves a resumable row as it is, so a second call hands back the same id
    // instead of nothing.
    EXPECT_EQ(*finalize_expired_restart(pool(), kNow), c.resumed); // nothing else left
  }
}

// The row starts at kNow, so taking the start in place of the missing end would give an age of 0 s
// and resume it. No end has to count as expired.
TEST_F(RecoveryTest, RestartWithoutAnEndIsAlwaysFinalized) {
  meeting("no-end", "restarting", kNow);
  auto found = finalize_expired_restart(pool(), kNow);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::nullopt);
  EXPECT_EQ(rows("SELECT state FROM meeting"), "ended");
  EXPECT_EQ(*finalize_expired_restart(pool(), kNow), std::nullopt); // none left
}

// finalize_meeting_times does not look at the state, so even a scheduled meeting ends. It works
// inside a transaction that its caller begins and commits.
TEST_F(RecoveryTest, FinalizeMeetingTimesEndsAnyStateAndSwapsTheKeys) {
  for (const char* state : {"recording", "crashed", "scheduled"}) {
    const std::string id = std::string("m-") + state;
    meeting(id, state, 1.0);
    key("import_recorded_at:" + id, "5");
    // Locals are destroyed in reverse order, so the transaction goes before the lock on the
    // writer, and both are gone before the next turn of the loop.
    auto writer = pool().lock_writer();
    auto tx = (*writer)->begin();
    ASSERT_TRUE(finalize_meeting_times(tx->connection(), id, 10.5, 20.25, 1700000000.125));
    ASSERT_TRUE(database::commit_transaction(*tx));
  }
  EXPECT_EQ(rows("SELECT id, state, startedAt, endedAt FROM meeting ORDER BY id"),
            "m-crashed|ended|10.5|20.25;m-recording|ended|10.5|20.25;m-scheduled|ended|10.5|20.25");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'import_recorded_at:%'"), "0");
  // With the recorded starts removed, only the three stamps are left. Their values are equal, so
  // DISTINCT folds them into one, which keeps its fraction.
  EXPECT_EQ(rows("SELECT DISTINCT v FROM sync_state"), "1700000000.125");
}

// Recovery ends a killed meeting at its last line, or where it started; the
// audio a start-up rescue placed runs on to the kill and so gives it its
// length whenever it is the longer.
TEST_F(RecoveryTest, RescuedAudioLengthensAnEndedMeetingItOutlasts) {
  meeting("no-lines", "ended", 100.0, ", endedAt", ", 100.0");
  // There is no end to compare with, so the audio sets it: 200 + 42.5 = 242.5.
  meeting("no-end", "ended", 200.0);
  // 300 + 44.8 = 344.8 is later than the last line's 331.7, so the end moves.
  meeting("lines", "ended", 300.0, ", endedAt", ", 331.7"); // killed 45 s in
  segment("s1", "lines", 31.0, 331.7);
  // 400 + 42.5 = 442.5 comes before 460.0, so the stored end stands.
  meeting("longer", "ended", 400.0, ", endedAt", ", 460.0"); // a stop ended it later
  // The audio would reach 542.5, beyond the stored end, so it is the state alone that keeps this
  // row unchanged.
  meeting("restarting", "restarting", 500.0, ", endedAt", ", 500.0");
  struct Case {
    const char* id;
    double audio_seconds;
    bool changed;
  };
  for (const Case& c :
       {Case{"no-lines", 42.5, true}, Case{"no-end", 42.5, true}, Case{"lines", 44.8, true},
        Case{"longer", 42.5, false}, Case{"restarting", 42.5, false}}) {
    SCOPED_TRACE(c.id);
    auto changed = end_at_audio_length(pool(), c.id, c.audio_seconds);
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_EQ(*changed, c.changed);
  }
  EXPECT_EQ(rows("SELECT id, endedAt FROM meeting ORDER BY startedAt"),
            "no-lines|142.5;no-end|242.5;lines|344.8;longer|460.0;restarting|500.0");
  // Audio shorter than the lines never shortens the meeting.
  auto again = end_at_audio_length(pool(), "lines", 20.0);
  // 300 + 20 = 320 lies before the end of 344.8 set above. The call succeeds and reports no
  // change.
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

// The text has just the digits needed to read back the same double. Very large and very small
// values, which shortest formatting often writes as 1e+21 or 1e-06, are spelled out in full.
TEST(SyncTimeText, ShortestDecimalWithoutExponent) {
  EXPECT_EQ(sync_time_text(1700000000.0), "1700000000");
  EXPECT_EQ(sync_time_text(1700000000.125), "1700000000.125");
  EXPECT_EQ(sync_time_text(0.1), "0.1");
  EXPECT_EQ(sync_time_text(1e21), "1000000000000000000000");
  EXPECT_EQ(sync_time_text(0.000001), "0.000001");
  // The literal has more digits than a double of this size can hold. Both sides are rounded to the
  // same nearest value, so exact equality is the right check.
  EXPECT_EQ(std::stod(sync_time_text(1700000000.123456789)), 1700000000.123456789);
}

} // namespace
} // namespace vorma::app::meetings
