/*
 * Runs the queueing and marking calls on a test library and reads back the rows they leave in
 * `sync_dirty`, `sync_sent`, `sync_dictation_sent` and the meeting's `sourceLocks`. One writer
 * connection serves a whole test, for the setup statements, the calls under test and the reads.
 * The table-driven tests open a transaction per case and let it roll back, which is why they can
 * reuse the id m1 and even drop tables. Ages are counted back from a fixed clock, so the limits
 * are tested to the second. The last test covers the text form of the stored clock.
 */
#include "app/sync/queue/change_marks.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/queue/stored_hlc.h"

namespace vorma::app::sync {
namespace {

using database::testing::rows_text;
using database::testing::try_exec;

// Fixed, so that ages and stored times come out the same on every run. The calls take milliseconds
// while the time columns hold seconds, hence the two constants.
constexpr std::uint64_t kNowS = 1'800'000'000;
constexpr std::uint64_t kNowMs = kNowS * 1000;

// One byte repeated makes the stored origin easy to predict: 0xab becomes "ab" sixteen times in
// hex.
vorma::sync::DeviceId device_of(std::uint8_t byte) {
  vorma::sync::DeviceId id;
  id.bytes.fill(byte);
  return id;
}

// Seconds before now, as SQL text.
std::string ago(double seconds) { return std::to_string(static_cast<double>(kNowS) - seconds); }

// Keeps the pool's writer for the length of a test, so a transaction begun on `conn()` also covers
// what `run` and `rows` do.
class ChangeMarksTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    // Moved into the member because the local result would give the writer back at the end of
    // SetUp.
    writer_.emplace(std::move(*writer));
    // The user's speaker row is already in the library. Its id is read here for the lock cases,
    // which place that speaker on a channel.
    user_ = rows_text(conn(), "SELECT id FROM speaker WHERE isUser = 1");
    run("INSERT INTO speaker (id, label) VALUES ('ann', 'Ann'), ('bob', 'Bob')");
  }
  // Gives the writer back before the fixture object itself is destroyed.
  void TearDown() override { writer_.reset(); }

  database::Connection& conn() { return writer_->connection(); }
  // A failed assertion here leaves only this helper, not the test that called it. The statement is
  // printed with the failure to show which setup step went wrong.
  void run(const std::string& sql) { ASSERT_EQ(try_exec(conn(), sql), "") << sql; }
  std::string rows(std::string_view sql) { return rows_text(conn(), sql); }

  // An ended meeting.
  void meeting(std::string_view id, const std::string& ended_ago,
               std::string_view state = "ended") {
    // The start is a minute before the end: `ago(8000)` gives an end of 1799992000 and a start of
    // 1799991940. Columns not named here keep the schema's defaults.
    run(fmt::format(
        "INSERT INTO meeting (id, startedAt, endedAt, state) VALUES ('{}', {} - 60, {}, "
        "'{}')",
        id, ended_ago, ended_ago, state));
  }

  std::optional<database::WriterGuard> writer_;
  std::string user_;
};

// Each case expects either one mark for m1 at generation 1 or no meeting mark at all, and the
// returned count must agree.
TEST_F(ChangeMarksTest, MeetingsAreDueOnceSettled) {
  struct Case {
    std::string name;
    std::string setup; // on top of meeting m1 (its end time is in the case)
    bool due;
  };
  // A case completes this statement with the start, the end and the other columns. It may add
  // further statements after the semicolon, as `run` passes the whole text on.
  const std::string m1 = "INSERT INTO meeting (id, startedAt, endedAt, state, source, contentKind, "
                         "stopCause) VALUES ('m1', ";
  // The cases sit on both sides of each limit. With now at 1800000000 a meeting must have ended by
  // 1799992800: 7199 s ago is 1799992801 and waits, 7200 s ago meets the limit exactly and is due.
  // Post-meeting work holds a meeting back while it was queued after 1799913600, so 86399 s ago
  // still blocks and 86401 s ago does not. A `sync_ready` row skips both waits, but not the need
  // for the meeting to have ended.
  const std::vector<Case> cases = {
      {"ended 7199 s ago",
       m1 + ago(7260) + ", " + ago(7199) + ", 'ended', 'manual', 'meeting', NULL)", false},
      {"ended 7200 s ago",
       m1 + ago(7260) + ", " + ago(7200) + ", 'ended', 'manual', 'meeting', NULL)", true},
      {"still recording",
       m1 + ago(9000) + ", " + ago(8000) +
           ", 'recording', 'manual', 'meeting', "
           "NULL)",
       false},
      {"no end, started 7200 s ago", m1 + ago(7200) + ", NULL, 'ended', 'manual', 'meeting', NULL)",
       true},
      {"ready at once",
       m1 + ago(20) + ", " + ago(10) + ", 'ended', 'manual', 'meeting', NULL);" +
           "INSERT INTO sync_ready VALUES ('m1', " + ago(5) + ")",
       true},
      {"ready but recording",
       m1 + ago(20) + ", NULL, 'recording', 'manual', 'meeting', NULL);" +
           "INSERT INTO sync_ready VALUES ('m1', " + ago(5) + ")",
       false},
      {"post-meeting work 86399 s ago",
       m1 + ago(90000) + ", " + ago(89000) + ", 'ended', 'manual', 'meeting', NULL);" +
           "INSERT INTO meeting_post_waiting VALUES ('m1', " + ago(86399) + ")",
       false},
      {"post-meeting work 86401 s ago",
       m1 + ago(90000) + ", " + ago(89000) + ", 'ended', 'manual', 'meeting', NULL);" +
           "INSERT INTO meeting_post_waiting VALUES ('m1', " + ago(86401) + ")",
       true},
      {"post-meeting work but ready",
       m1 + ago(90000) + ", " + ago(89000) + ", 'ended', 'manual', 'meeting', NULL);" +
           "INSERT INTO meeting_post_waiting VALUES ('m1', " + ago(10) + ");" +
           "INSERT INTO sync_ready VALUES ('m1', " + ago(5) + ")",
       true},
      {"phone meeting ended here 7199 s ago",
       m1 + ago(20000) + ", " + ago(10000) + ", 'ended', 'manual', 'meeting', NULL);" +
           "INSERT INTO sync_state VALUES ('phone_ended_here:m1', '" + ago(7199) + "')",
       false},
      {"phone meeting ended here 7200 s ago",
       m1 + ago(20000) + ", " + ago(10000) + ", 'ended', 'manual', 'meeting', NULL);" +
           "INSERT INTO sync_state VALUES ('phone_ended_here:m1', '" + ago(7200) + "')",
       true},
      {"phone import in progress",
       m1 + ago(20000) + ", " + ago(10000) + ", 'ended', 'imported', 'import', 'recovered');" +
           "INSERT INTO sync_state VALUES ('phone_meeting:m1', 'staged:abc')",
       false},
      {"phone import done",
       m1 + ago(20000) + ", " + ago(10000) + ", 'ended', 'imported', 'import', 'recovered');" +
           "INSERT INTO sync_state VALUES ('phone_meeting:m1', 'done:abc')",
       true},
      {"phone import key on a meeting not recovered",
       m1 + ago(20000) + ", " + ago(10000) + ", 'ended', 'imported', 'import', NULL);" +
           "INSERT INTO sync_state VALUES ('phone_meeting:m1', 'staged:abc')",
       true},
      {"offered already",
       m1 + ago(20000) + ", " + ago(10000) +
           ", 'ended', 'manual', 'meeting', "
           "NULL);" +
           "INSERT INTO sync_sent VALUES ('m1', 'peer', 1)",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Begun inside the loop, so that m1 and its extra rows are gone before the next case inserts
    // them again.
    auto tx = conn().begin();
    ASSERT_TRUE(tx);
    run(c.setup);
    auto queued = queue_finished_meetings(conn(), kNowMs, device_of(0xab));
    ASSERT_TRUE(queued) << queued.error();
    EXPECT_EQ(*queued, c.due ? 1u : 0u);
    // The mark is read as well as the count, so a case that is not due also proves that nothing
    // was written for the meeting.
    EXPECT_EQ(rows("SELECT kind, id, gen FROM sync_dirty WHERE kind = 'meeting'"),
              c.due ? "meeting|m1|1" : "");
  } // rolled back
}

TEST_F(ChangeMarksTest, QueuedMeetingsAreRecordedWithThisDeviceAndMarkTheirTags) {
  auto tx = conn().begin();
  ASSERT_TRUE(tx);
  meeting("m2", ago(8000));
  meeting("m1", ago(8000));
  meeting("m3", ago(100)); // not yet
  // Only m1 carries t1, so its generation goes from 4 to 5. Both due meetings carry t2, so it is
  // marked at 1 and raised to 2. t3 belongs only to m3, which is too young, and must stay
  // unmarked.
  run("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 1, 1), ('t2', 'Home', 2, "
      "1),"
      " ('t3', 'Else', 3, 1);"
      "INSERT INTO meeting_tag VALUES ('m1', 't1', 1), ('m1', 't2', 1), ('m2', 't2', 1),"
      " ('m3', 't3', 1);"
      "INSERT INTO sync_dirty (kind, id, gen) VALUES ('tag', 't1', 4)");

  // The extra half second shows that the record keeps fractions: 1800000000500 ms is stored as
  // 1800000000.5 s.
  auto queued = queue_finished_meetings(conn(), kNowMs + 500, device_of(0xab));
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_EQ(*queued, 2u);
  EXPECT_EQ(rows("SELECT kind, id, gen FROM sync_dirty ORDER BY kind, id"),
            "meeting|m1|1;meeting|m2|1;tag|t1|5;tag|t2|2");
  // The origin is the device id as 32 hex digits, built here from its 16 bytes.
  std::string origin;
  for (int i = 0; i < 16; ++i)
    origin += "ab";
  EXPECT_EQ(rows("SELECT meetingId, origin, at FROM sync_sent ORDER BY meetingId"),
            "m1|" + origin + "|1800000000.5;m2|" + origin + "|1800000000.5");
  // A meeting that is not yet due must not cause its tags to be sent ahead of it.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty WHERE id IN ('m3', 't3')"), "0");

  // Offered once: a second run finds nothing new.
  EXPECT_EQ(queue_finished_meetings(conn(), kNowMs + 1000, device_of(0xab)).value(), 0u);
}

// Runs with no transaction open, which `mark_meeting` accepts, unlike the two queueing calls.
TEST_F(ChangeMarksTest, MarkingAgainRaisesTheGeneration) {
  meeting("m1", ago(10));
  run("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 1, 1);"
      "INSERT INTO meeting_tag VALUES ('m1', 't1', 1)");
  ASSERT_TRUE(mark_meeting(conn(), "m1"));
  // The second call finds both rows there and raises them from 1 to 2 instead of adding new ones,
  // for the tag as well as the meeting.
  ASSERT_TRUE(mark_meeting(conn(), "m1"));
  EXPECT_EQ(rows("SELECT kind, id, gen FROM sync_dirty ORDER BY kind"), "meeting|m1|2;tag|t1|2");
  // A meeting that is gone is still marked, with nothing to stamp.
  ASSERT_TRUE(mark_meeting(conn(), "gone"));
  EXPECT_EQ(rows("SELECT gen FROM sync_dirty WHERE id = 'gone'"), "1");
}

// Covers the stamp for a meeting recorded here, which depends on the lock flags together with who
// was placed on each channel.
TEST_F(ChangeMarksTest, SourceLocksNameTheChannelsLockedToOneSpeaker) {
  struct Case {
    std::string name;
    int mic_locked;
    int system_locked;
    std::vector<std::string> mic; // speakers placed on the mic channel ("user" = the user)
    std::vector<std::string> system;
    // The column as `rows_text` prints it, so an empty stamp reads as the word NULL.
    std::string locks;
  };
  // The two channels add up: 1 for the microphone and 2 for the system channel, so both give 3. A
  // lock alone is not enough. The channel must hold exactly one speaker, and on the microphone
  // that speaker must be the user, which is why a microphone locked to ann gives NULL.
  const std::vector<Case> cases = {
      {"both off", 0, 0, {"user"}, {"ann"}, "NULL"},
      {"mic locked to the user", 1, 0, {"user"}, {"ann", "bob"}, "1"},
      {"mic locked with the user and another", 1, 0, {"user", "ann"}, {}, "NULL"},
      {"mic locked to someone else", 1, 0, {"ann"}, {}, "NULL"},
      {"system locked to one", 0, 1, {"user"}, {"ann"}, "2"},
      {"system locked to two", 0, 1, {}, {"ann", "bob"}, "NULL"},
      {"system locked to nobody", 0, 1, {}, {}, "NULL"},
      {"both", 1, 1, {"user"}, {"bob"}, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tx = conn().begin();
    ASSERT_TRUE(tx);
    // The stamp starts at 3, so the cases that expect NULL, 1 or 2 also prove that marking
    // replaces an old value.
    run(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, micLocked, systemLocked, "
                    "sourceLocks) VALUES ('m1', 1, 2, 'ended', {}, {}, 3)",
                    c.mic_locked, c.system_locked));
    // "user" in a case stands for the id read in SetUp, which is not known when the table is
    // written.
    for (const auto& [channel, speakers] : {std::pair{"mic", c.mic}, {"system", c.system}})
      for (const auto& speaker : speakers)
        run(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                        "VALUES ('m1', '{}', 1, '{}')",
                        speaker == "user" ? user_ : speaker, channel));
    auto marked = mark_meeting(conn(), "m1");
    ASSERT_TRUE(marked) << marked.error();
    EXPECT_EQ(rows("SELECT sourceLocks FROM meeting"), c.locks);
  }
}

// m1 has no participants, so a fresh stamp would turn its 2 into NULL. The `meeting_copied` row
// makes marking leave the value alone, while the meeting is still marked for sending.
TEST_F(ChangeMarksTest, AReceivedMeetingKeepsTheLocksItArrivedWith) {
  run("INSERT INTO meeting (id, startedAt, endedAt, state, sourceLocks) VALUES ('m1', 1, 2, "
      "'ended', 2);"
      "INSERT INTO meeting_copied (meetingId) VALUES ('m1')");
  ASSERT_TRUE(mark_meeting(conn(), "m1"));
  EXPECT_EQ(rows("SELECT sourceLocks FROM meeting"), "2");
  EXPECT_EQ(rows("SELECT kind, id FROM sync_dirty"), "meeting|m1");
}

TEST_F(ChangeMarksTest, DictationsAreDueTwoMinutesAfterTheyWereMade) {
  auto tx = conn().begin();
  ASSERT_TRUE(tx);
  // d-young is a tenth of a second short of the 120 s limit, while d-a and d-b are exactly on it
  // and due. d-sent is old enough but already has its record. d-b goes in before d-a on purpose,
  // so that insertion order and id order differ.
  run("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
      "('d-young', 'a', " +
      ago(119.9) + ", 1, 1), ('d-b', 'b', " + ago(120) +
      ", 1, 1), "
      "('d-a', 'c', " +
      ago(120) + ", 1, 1), ('d-old', 'd', " + ago(5000) +
      ", 1, 1), "
      "('d-sent', 'e', " +
      ago(5000) +
      ", 1, 1);"
      "INSERT INTO sync_dictation_sent VALUES ('d-sent', 'peer', 1);"
      "INSERT INTO sync_dirty (kind, id) VALUES ('dictation', 'd-a')");
  // Called by its other name here and by its main name at the end, so both are covered.
  auto queued = queue_new_dictations(conn(), kNowMs, device_of(0x01));
  ASSERT_TRUE(queued) << queued.error();
  EXPECT_EQ(*queued, 3u);
  // d-a already had a mark, written with the default generation of 1, so it ends at 2. The others
  // start at 1, and d-sent gets no mark.
  EXPECT_EQ(rows("SELECT id, gen FROM sync_dirty ORDER BY id"), "d-a|2;d-b|1;d-old|1");
  const std::string origin = "01010101010101010101010101010101";
  // Row order shows the order of recording: the oldest first, then by id where the ages are equal,
  // so d-a comes before d-b.
  EXPECT_EQ(rows("SELECT dictationId, origin, at FROM sync_dictation_sent WHERE origin <> 'peer' "
                 "ORDER BY rowid"),
            "d-old|" + origin + "|1800000000.0;d-a|" + origin + "|1800000000.0;d-b|" + origin +
                "|1800000000.0");
  // The records written by the first call keep the same three from being offered again.
  EXPECT_EQ(queue_finished_dictations(conn(), kNowMs, device_of(0x01)).value(), 0u);
}

// m1 is due, so the empty `sync_dirty` at the end shows that the refusal comes before anything is
// written.
TEST_F(ChangeMarksTest, QueueingNeedsAnOpenTransaction) {
  meeting("m1", ago(8000));
  const std::string refusal = "sync: queueing needs an open transaction";
  EXPECT_EQ(queue_finished_meetings(conn(), kNowMs, device_of(1)).error(), refusal);
  EXPECT_EQ(queue_finished_dictations(conn(), kNowMs, device_of(1)).error(), refusal);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
}

// Dropping one table at a time makes a chosen step fail, and the error must name that step ahead
// of the database's own message.
TEST_F(ChangeMarksTest, DatabaseFailuresNameTheirStep) {
  struct Case {
    std::string setup; // before the table goes
    std::string drop;
    bool dictations;
    std::string error;
  };
  // A copied meeting skips the lock stamp and so gets further. With `sync_dirty` dropped, a
  // meeting recorded here already fails at the stamp, while a copied one reaches the marking step.
  const std::string copy = "INSERT INTO meeting_copied (meetingId) VALUES ('m1')";
  const std::vector<Case> cases = {
      {"", "sync_sent", false, "sync: queue read failed: no such table: sync_sent"},
      {"", "meeting_copied", false,
       "sync: queue read copy record failed: no such table: meeting_copied"},
      {"", "meeting_participant", false,
       "Failed to prepare channel_roster participants: no such table: meeting_participant"},
      {copy, "meeting_tag", false,
       "sync: queue mark references failed: no such table: meeting_tag"},
      // The stamp's update brings the change-mark triggers with it.
      {"", "sync_dirty", false,
       "sync: queue stamp source locks failed: no such table: main.sync_dirty"},
      {copy, "sync_dirty", false, "sync: queue mark meeting failed: no such table: sync_dirty"},
      {"", "sync_dictation_sent", true,
       "sync: queue dictations read failed: no such table: sync_dictation_sent"},
      {"", "sync_dirty", true, "sync: queue dictations mark failed: no such table: sync_dirty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // SQLite undoes a DROP TABLE on rollback, so each case starts from the full schema.
    auto tx = conn().begin();
    ASSERT_TRUE(tx);
    meeting("m1", ago(8000));
    // Made at second 1, so it is long past the 120 s limit and due.
    run("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
        "('d1', 'a', 1, 1, 1)");
    // Needs both m1 and the table it fills, so it runs between the inserts and the drop.
    if (!c.setup.empty()) run(c.setup);
    run("DROP TABLE " + c.drop);
    auto queued = c.dictations ? queue_finished_dictations(conn(), kNowMs, device_of(1))
                               : queue_finished_meetings(conn(), kNowMs, device_of(1));
    ASSERT_FALSE(queued);
    EXPECT_EQ(queued.error(), c.error);
  }
}

TEST_F(ChangeMarksTest, TheClockIsStoredInItsTextForm) {
  // The counter is padded to six digits in the text, so 7 becomes 000007.
  vorma::sync::Hlc clock{.node = device_of(0x3c), .wall_ms = 5, .counter = 7};
  ASSERT_TRUE(write_hlc(conn(), clock));
  // Writing a second time must replace the first value: the read below expects a single row with
  // the new wall time.
  clock.wall_ms = 1767110400000;
  ASSERT_TRUE(write_hlc(conn(), clock));
  EXPECT_EQ(rows("SELECT k, v FROM sync_state"),
            "hlc|1767110400000-000007-3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c");
  run("DROP TABLE sync_state");
  EXPECT_EQ(write_hlc(conn(), clock).error(), "sync: write hlc failed: no such table: sync_state");
}

} // namespace
} // namespace vorma::app::sync
