#include "app/insights/maintenance.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/insights/dictation_insight.h"
#include "app/insights/testing/insight_library.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::insights {
namespace {

class Maintenance : public testing::InsightLibrary {
protected:
  // A meeting the counting condition takes, with one line.
  void counted(const std::string& id, double started_at, const std::string& text = "hello there") {
    ended_meeting(id, started_at, started_at + 600);
    line(id, "s1", 0, 2, text);
  }

  void fail_inserts_into(const std::string& table, const std::string& when = "1") {
    exec(fmt::format("CREATE TEMP TRIGGER fail_{0} BEFORE INSERT ON {0} WHEN {1} "
                     "BEGIN SELECT RAISE(ABORT, 'no room'); END",
                     table, when));
  }

  std::string queue() { return rows("SELECT meetingId FROM insight_dirty ORDER BY meetingId"); }
  std::string rollups() {
    return rows("SELECT meetingId, frozen FROM insight_meeting ORDER BY meetingId");
  }
  std::string buckets() {
    return rows("SELECT slotStart, targetApp, lengthBucket, dictationCount, wordCount, durationMs "
                "FROM insight_dictation_bucket ORDER BY slotStart, targetApp, lengthBucket");
  }
  std::string version() { return rows("SELECT value FROM insight_state WHERE key = 'version'"); }

  Result<std::int64_t> refresh(std::string_view query = kOldestMarkFirst,
                               std::optional<std::int64_t> limit = std::nullopt) {
    return refresh_dirty_insights(pool(), query, limit);
  }

  void SetUp() override {
    InsightLibrary::SetUp();
    speaker("s1");
  }
};

// ---- preparation -----------------------------------------------------------

struct VersionCase {
  const char* name;
  std::optional<std::string> stored;
  bool rebuilds_buckets;
  bool requeues_every_meeting;
};

class PrepareVersions : public Maintenance, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PrepareVersions, DecideWhatIsRedone) {
  const VersionCase& c = GetParam();
  counted("has", 1000);
  counted("missing", 2000);
  counted("kept", 3000);
  rollup({.meeting_id = "has", .started_at = 1000, .ended_at = 1600});
  rollup({.meeting_id = "kept", .started_at = 3000, .ended_at = 3600, .frozen = true});
  dictation("d1", 900.5, 12, 3000, "Mail");
  bucket(0, "Old", 0, 1, 1, 1); // a bucket no stored dictation explains
  if (c.stored)
    exec("INSERT INTO insight_state (key, value) VALUES ('version', " +
         testing::sql_text(c.stored) + ")");
  clear_queue();

  ASSERT_TRUE(prepare_insights(pool()));

  EXPECT_EQ(buckets(), c.rebuilds_buckets ? "900|Mail|1|1|12|3000" : "0|Old|0|1|1|1");
  EXPECT_EQ(queue(), c.requeues_every_meeting ? "has;missing" : "missing");
  EXPECT_EQ(version(), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Stored, PrepareVersions,
    ::testing::Values(
        VersionCase{"None", std::nullopt, true, false}, VersionCase{"Zero", "0", false, true},
        VersionCase{"Negative", "-3", false, true}, VersionCase{"Current", "1", false, false},
        VersionCase{"Newer", "7", false, false}, VersionCase{"PlusSign", "+1", false, false},
        VersionCase{"Letters", "abc", true, false}, VersionCase{"Empty", "", true, false},
        VersionCase{"Fraction", "1.0", true, false}, VersionCase{"Spaces", " 1", true, false},
        VersionCase{"OnlySign", "-", true, false},
        VersionCase{"TooLarge", "99999999999999999999", true, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Maintenance, FailedPreparationLeavesEverythingAsItWas) {
  dictation("d1", 900.5, 12, 3000);
  bucket(0, "Old", 0, 1, 1, 1);
  counted("m1", 1000);
  clear_queue();
  fail_inserts_into("insight_state");
  auto prepared = prepare_insights(pool());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message, "Failed to write insights version: no room");
  EXPECT_EQ(buckets(), "0|Old|0|1|1|1");
  EXPECT_EQ(queue(), "");
  EXPECT_EQ(version(), "");
}

// A library too large for one short transaction: 2,500 dictations over a
// few days (several to a slot), a bucket no dictation explains, and 1,100
// counted meetings.
class LargeLibrary : public Maintenance {
protected:
  void SetUp() override {
    Maintenance::SetUp();
    std::string dictations = "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount, "
                             "targetApp) VALUES ";
    for (int i = 0; i < 2500; ++i)
      dictations +=
          fmt::format("{}('d{}', 'text', {}, {}, {}, '{}')", i ? ", " : "", i,
                      1'000'000 + i * 137.5, 1000 + i, 3 + i % 300, i % 3 ? "Mail" : "Notes");
    exec(dictations);
    bucket(0, "Old", 0, 1, 1, 1);
    exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1099) "
         "INSERT INTO meeting (id, startedAt, endedAt, state, contentKind, source) "
         "SELECT 'm' || i, 1000 + i, 1600 + i, 'ended', 'meeting', 'recording' FROM n");
    exec("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt) SELECT id || '-s', id, 's1', 'mic', 'hello there', 0, 2, 1 FROM meeting");
    clear_queue();
  }

  // The buckets as one transaction counts them afresh from every dictation.
  std::string buckets_counted_at_once() {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto tx = writer->connection().begin();
    EXPECT_TRUE(tx);
    EXPECT_TRUE(rebuild_dictation_buckets(tx->connection()));
    return database::testing::rows_text(
        tx->connection(),
        "SELECT slotStart, targetApp, lengthBucket, dictationCount, wordCount, durationMs "
        "FROM insight_dictation_bucket ORDER BY slotStart, targetApp, lengthBucket");
  }
};

TEST_F(LargeLibrary, APreparationInStepsEndsAsOneTransactionWould) {
  const std::string expected = buckets_counted_at_once();
  ASSERT_TRUE(prepare_insights(pool()));
  EXPECT_EQ(buckets(), expected);
  EXPECT_EQ(buckets().find("Old"), std::string::npos);
  EXPECT_EQ(rows("SELECT count(*) FROM insight_dirty"), "1100");
  EXPECT_EQ(version(), "1");
}

TEST_F(LargeLibrary, APreparationCutShortIsDoneAgainInFull) {
  const std::string expected = buckets_counted_at_once();
  fail_inserts_into("insight_state");
  auto prepared = prepare_insights(pool());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message, "Failed to write insights version: no room");
  EXPECT_EQ(version(), "");
  // A dictation recorded meanwhile is counted once after the next run.
  exec("DROP TRIGGER fail_insight_state; INSERT INTO dictation (id, text, createdAt, durationMs, "
       "wordCount, targetApp) VALUES ('late', 'text', 1000000, 5, 5, 'Mail')");
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(record_dictation_insight(writer->connection(), 1000000, "Mail", 5, 5));
  }
  ASSERT_TRUE(prepare_insights(pool()));
  EXPECT_EQ(buckets(), buckets_counted_at_once());
  EXPECT_NE(buckets(), expected);
  EXPECT_EQ(version(), "1");
}

TEST_F(Maintenance, ACurrentPreparationOnlyLooksAndLeavesTheWriterAlone) {
  counted("has", 1000);
  counted("queued", 2000);
  rollup({.meeting_id = "has", .started_at = 1000, .ended_at = 1600});
  exec("DELETE FROM insight_dirty WHERE meetingId = 'has';"
       "INSERT INTO insight_state (key, value) VALUES ('version', '1')");
  {
    // Were the writer needed, this thread could not take it.
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    EXPECT_TRUE(prepare_insights(pool()));
  }
  counted("new", 3000);
  clear_queue();
  ASSERT_TRUE(prepare_insights(pool()));
  EXPECT_EQ(queue(), "new;queued");
}

// ---- the counting condition --------------------------------------------------

struct CountingCase {
  const char* name;
  testing::MeetingFacts facts;
  std::optional<double> ended_at;
  bool line_redacted;
  bool has_line;
  bool counts;
};

class CountingCondition : public Maintenance, public ::testing::WithParamInterface<CountingCase> {};

TEST_P(CountingCondition, DecidesWhoIsQueued) {
  const CountingCase& c = GetParam();
  meeting("m1", 1000, c.ended_at, c.facts);
  if (c.has_line) line("m1", "s1", 0, 1, "hi", std::nullopt, c.line_redacted);
  clear_queue();
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(queue_insight_meetings(writer->connection(), /*only_missing=*/true));
  }
  EXPECT_EQ(queue(), c.counts ? "m1" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Meetings, CountingCondition,
    ::testing::Values(CountingCase{"Ended", {}, 1600, false, true, true},
                      CountingCase{"Recording", {.state = "recording"}, 1600, false, true, false},
                      CountingCase{"Import", {.content_kind = "import"}, 1600, false, true, false},
                      CountingCase{"NoEnd", {}, std::nullopt, false, true, false},
                      CountingCase{"OnlyRedacted", {}, 1600, true, true, false},
                      CountingCase{"NoLines", {}, 1600, false, false, false}),
    [](const auto& info) { return info.param.name; });

// ---- the refresh ---------------------------------------------------------------

TEST_F(Maintenance, RefreshWritesTheComputedRowsAndClearsTheMarks) {
  meeting("m1", 1000, 1600, {.detected_app = "Slack", .meeting_url = "https://zoom.us/j/1"});
  line("m1", "s1", 0, 2, "hello there?");
  line("m1", std::nullopt, 2, 3, "yes");
  auto changed = refresh();
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 1);
  EXPECT_EQ(rows("SELECT meetingId, startedAt, endedAt, source, detectedApp, speakerCount, "
                 "wordCount, speechSeconds, unassignedSeconds, questionCount, frozen "
                 "FROM insight_meeting"),
            "m1|1000.0|1600.0|recording|Zoom|1|3|3.0|1.0|1|0");
  EXPECT_EQ(rows("SELECT meetingId, speakerId, wordCount, turnCount, questionCount "
                 "FROM insight_meeting_speaker"),
            "m1|s1|2|1|1");
  EXPECT_EQ(queue(), "");
}

TEST_F(Maintenance, AMarkTakenByAnEarlierRefreshIsPassedOver) {
  counted("m1", 1000);
  line("m1", "s1", 3, 4, "again"); // marks m1 a second time: still one mark
  EXPECT_EQ(queue(), "m1");
  // The id comes twice, as when two refreshes race: the second finds no mark.
  auto changed =
      refresh("SELECT meetingId FROM insight_dirty UNION ALL SELECT meetingId FROM insight_dirty");
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 1);
  EXPECT_EQ(rows("SELECT wordCount FROM insight_meeting"), "3");
}

TEST_F(Maintenance, FrozenRowsLoseTheMarkAndStay) {
  rollup({.meeting_id = "gone",
          .started_at = 1000,
          .ended_at = 1600,
          .word_count = 40,
          .frozen = true},
         {{.speaker_id = "s1", .word_count = 40}});
  exec("INSERT INTO insight_dirty (meetingId, markedAt) VALUES ('gone', 1)");
  auto changed = refresh();
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 0);
  EXPECT_EQ(queue(), "");
  EXPECT_EQ(rows("SELECT meetingId, wordCount, frozen FROM insight_meeting"), "gone|40|1");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_meeting_speaker"), "1");
}

struct LeavingCase {
  const char* name;
  const char* change;
};

class LeavingTheCondition : public Maintenance,
                            public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(LeavingTheCondition, RemovesTheRowsAsAChangeOnlyWhenThereWereRows) {
  counted("m1", 1000);
  counted("m2", 2000);
  ASSERT_TRUE(refresh());
  ASSERT_EQ(rollups(), "m1|0;m2|0");
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(delete_insight_rollup(writer->connection(), "m2"));
  }
  exec(fmt::format(fmt::runtime(GetParam().change), "'m1'"));
  exec(fmt::format(fmt::runtime(GetParam().change), "'m2'"));
  ASSERT_EQ(queue(), "m1;m2");

  auto changed = refresh();
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1); // m1 lost its rows; m2 had none
  EXPECT_EQ(rollups(), "");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_meeting_speaker"), "0");
  EXPECT_EQ(queue(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LeavingTheCondition,
    ::testing::Values(
        LeavingCase{"BackToRecording", "UPDATE meeting SET state = 'recording' WHERE id = {}"},
        LeavingCase{"EveryLineRedacted", "UPDATE segment SET redacted = 1 WHERE meetingId = {}"},
        LeavingCase{"LinesDeleted", "DELETE FROM segment WHERE meetingId = {}"},
        LeavingCase{"MeetingDeleted", "DELETE FROM meeting WHERE id = {}"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Maintenance, AFailingMeetingStaysQueuedAndTheOthersGoOn) {
  counted("m1", 1000);
  counted("m2", 2000);
  counted("m3", 3000);
  rollup({.meeting_id = "m2", .started_at = 2000, .ended_at = 2600, .word_count = 99});
  fail_inserts_into("insight_meeting", "NEW.meetingId = 'm2'");
  vorma::testing::LogCapture logs;

  auto changed = refresh();
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 2);
  EXPECT_EQ(rollups(), "m1|0;m2|0;m3|0");
  EXPECT_EQ(rows("SELECT wordCount FROM insight_meeting WHERE meetingId = 'm2'"), "99");
  EXPECT_EQ(queue(), "m2");
  EXPECT_TRUE(logs.contains("Insights refresh skipped: Failed to write insight_meeting for m2: "
                            "no room"));
}

TEST_F(Maintenance, TheLimitAndTheOrderChooseWhichMeetingsGo) {
  // m-old starts first but is marked last.
  counted("m-old", 1000);
  counted("m-mid", 2000);
  counted("m-new", 3000);
  exec("UPDATE insight_dirty SET markedAt = CASE meetingId WHEN 'm-old' THEN 30 "
       "WHEN 'm-mid' THEN 10 ELSE 20 END;"
       "INSERT INTO insight_dirty (meetingId, markedAt) VALUES ('no-meeting', 5)");

  auto newest = refresh(kNewestMeetingFirst, 1);
  ASSERT_TRUE(newest);
  EXPECT_EQ(rollups(), "m-new|0");
  auto oldest_mark = refresh(kOldestMarkFirst, 2); // the bare mark counts against the limit
  ASSERT_TRUE(oldest_mark);
  EXPECT_EQ(*oldest_mark, 1);
  EXPECT_EQ(rollups(), "m-mid|0;m-new|0");
  EXPECT_EQ(queue(), "m-old");
  auto none = refresh(kOldestMarkFirst, 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(queue(), "m-old");
  // Meetings that are gone come after every meeting in the snapshot's order.
  exec("INSERT INTO insight_dirty (meetingId, markedAt) VALUES ('no-meeting', 1)");
  auto last = refresh(kNewestMeetingFirst, 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(queue(), "no-meeting");
}

TEST_F(Maintenance, AFailedScanEndsTheRefresh) {
  auto bad = refresh("SELECT meetingId FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Failed to prepare dirty scan: no such table: nowhere");
}

// How many transactions a refresh of four queued meetings commits when each
// meeting takes `meeting_ms` on a clock that moves only as the refresh reads
// it, against a budget of 10 ms per transaction.
struct PacingCase {
  const char* name;
  int meeting_ms;
  int commits;
};

class RefreshPacingCases : public Maintenance, public ::testing::WithParamInterface<PacingCase> {};

// Commits of one thread: the pool's own upkeep commits on the writer too.
struct CommitCount {
  std::thread::id thread = std::this_thread::get_id();
  int commits = 0;
};

int count_commit(void* count) {
  auto* counted = static_cast<CommitCount*>(count);
  if (std::this_thread::get_id() == counted->thread) ++counted->commits;
  return 0; // go on with the commit
}

TEST_P(RefreshPacingCases, ABatchTakesNoMeetingThatWouldRunPastTheBudget) {
  const PacingCase& c = GetParam();
  for (int i = 1; i <= 4; ++i)
    counted(fmt::format("m{}", i), 1000.0 * i);
  std::chrono::steady_clock::time_point fake{};
  const RefreshPacing pacing{.batch_budget = std::chrono::milliseconds(10), .clock = [&] {
                               const auto read = fake;
                               fake += std::chrono::milliseconds(c.meeting_ms);
                               return read;
                             }};
  CommitCount count;
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    sqlite3_commit_hook(writer->connection().raw(), &count_commit, &count);
  }
  auto changed = refresh_dirty_insights(pool(), kOldestMarkFirst, std::nullopt, {}, pacing);
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    sqlite3_commit_hook(writer->connection().raw(), nullptr, nullptr);
  }
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 4);
  EXPECT_EQ(count.commits, c.commits);
  EXPECT_EQ(rollups(), "m1|0;m2|0;m3|0;m4|0");
  EXPECT_EQ(queue(), "");
}

INSTANTIATE_TEST_SUITE_P(MeetingCosts, RefreshPacingCases,
                         ::testing::Values(PacingCase{"CheapMeetingsShareOneBatch", 1, 1},
                                           PacingCase{"TwoFitTheBudget", 4, 2},
                                           // 6 ms in, a second meeting of 6 ms would end at 12.
                                           PacingCase{"ASecondWouldRunPastIt", 6, 4},
                                           PacingCase{"AMeetingDearerThanTheBudgetGoesAlone", 30,
                                                      4}),
                         [](const auto& info) { return info.param.name; });

// A change made after the refresh read a meeting and before it writes: the
// figures read are stale, so the meeting's rows stay as they were and its new
// mark waits for the next round, while the other meetings of the round are
// written.
struct ChangeCase {
  const char* name;
  const char* change;
  const char* rows_after_next_round;
};

class ChangedAfterTheRead : public Maintenance, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedAfterTheRead, KeepsTheOldRowsAndTheMeetingQueued) {
  const ChangeCase& c = GetParam();
  counted("m1", 1000);
  counted("m2", 2000);
  ASSERT_TRUE(refresh());
  ASSERT_EQ(rows("SELECT meetingId, wordCount FROM insight_meeting ORDER BY 1"), "m1|2;m2|2");
  line("m1", "s1", 3, 4, "and more", std::nullopt, false, "m1-added");
  line("m2", "s1", 3, 4, "and more");
  // Old marks, so that the change's mark is sure to differ from them.
  exec("UPDATE insight_dirty SET markedAt = 1");

  int calls = 0;
  const RefreshPacing pacing{.before_writes = [&] {
    if (calls++ == 0) exec(c.change);
  }};
  auto changed = refresh_dirty_insights(pool(), kOldestMarkFirst, std::nullopt, {}, pacing);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 1);
  EXPECT_EQ(rows("SELECT meetingId, wordCount FROM insight_meeting ORDER BY 1"), "m1|2;m2|4");
  EXPECT_EQ(queue(), "m1");

  ASSERT_TRUE(refresh());
  EXPECT_EQ(rows("SELECT meetingId, wordCount FROM insight_meeting ORDER BY 1"),
            c.rows_after_next_round);
  EXPECT_EQ(queue(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedAfterTheRead,
    ::testing::Values(ChangeCase{"LineEdited",
                                 "UPDATE segment SET text = 'one two three' WHERE id = 'm1-added'",
                                 "m1|5;m2|4"},
                      ChangeCase{"LineRedacted",
                                 "UPDATE segment SET redacted = 1 WHERE id = 'm1-added'",
                                 "m1|2;m2|4"},
                      ChangeCase{"BackToRecording",
                                 "UPDATE meeting SET state = 'recording' WHERE id = 'm1'", "m2|4"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Maintenance, AMarkTakenBetweenTheReadAndTheWriteIsPassedOver) {
  counted("m1", 1000);
  int calls = 0;
  std::optional<Result<std::int64_t>> inner;
  const RefreshPacing pacing{.before_writes = [&] {
    // Another refresh does the meeting meanwhile.
    if (calls++ == 0) inner = refresh();
  }};
  auto changed = refresh_dirty_insights(pool(), kOldestMarkFirst, std::nullopt, {}, pacing);
  ASSERT_TRUE(changed) << changed.error().message;
  ASSERT_TRUE(inner && *inner);
  EXPECT_EQ(**inner, 1);
  EXPECT_EQ(*changed, 0);
  EXPECT_EQ(rows("SELECT meetingId, wordCount FROM insight_meeting"), "m1|2");
  EXPECT_EQ(queue(), "");
}

// ---- dictation buckets -----------------------------------------------------------

TEST(DictationBuckets, LengthBucketsByWordCount) {
  const std::pair<std::int64_t, int> cases[] = {{0, 0},   {10, 0},  {11, 1},  {25, 1},
                                                {26, 2},  {50, 2},  {51, 3},  {100, 3},
                                                {101, 4}, {250, 4}, {251, 5}, {-4, 0}};
  for (auto [words, expected] : cases)
    EXPECT_EQ(dictation_length_bucket(words), expected) << words;
}

TEST(DictationBuckets, SlotsAreQuarterHoursOfTheEpoch) {
  constexpr double k0915 = 1718442900; // 2024-06-15 09:15:00 UTC
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::pair<double, std::int64_t> cases[] = {
      {k0915 - 1, 1718442000}, // 09:14:59
      {k0915, 1718442900},
      {k0915 + 899.999, 1718442900},
      {-0.5, -900},
      {std::nan(""), 0},
      {1e300, kMax},
      {INFINITY, kMax},
      {-INFINITY, std::numeric_limits<std::int64_t>::min()},
  };
  for (auto [created_at, slot] : cases)
    EXPECT_EQ(dictation_slot_start(created_at), slot) << created_at;
}

TEST_F(Maintenance, DictationsOfOneSlotAppAndLengthShareARow) {
  auto writer = pool().lock_writer();
  auto& conn = writer->connection();
  ASSERT_TRUE(record_dictation_insight(conn, 1718442899, "Mail", 10, 1000)); // 09:14:59
  ASSERT_TRUE(record_dictation_insight(conn, 1718442900, "Mail", 10, 1000)); // 09:15:00
  ASSERT_TRUE(record_dictation_insight(conn, 1718443000, "Mail", 4, 500));
  ASSERT_TRUE(record_dictation_insight(conn, 1718443001, std::nullopt, 4, 500));
  ASSERT_TRUE(record_dictation_insight(conn, 1718443002, "Mail", 251, 9000));
  EXPECT_EQ(database::testing::rows_text(
                conn, "SELECT slotStart, targetApp, lengthBucket, dictationCount, wordCount, "
                      "durationMs FROM insight_dictation_bucket ORDER BY 1, 2, 3"),
            "1718442000|Mail|0|1|10|1000;"
            "1718442900||0|1|4|500;1718442900|Mail|0|2|14|1500;1718442900|Mail|5|1|251|9000");
  ASSERT_TRUE(conn.execute("DROP TABLE insight_dictation_bucket"));
  auto failed = record_dictation_insight(conn, 0, "Mail", 1, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Failed to update dictation insights: no such table: insight_dictation_bucket");
}

// ---- the reset -----------------------------------------------------------------------

TEST_F(Maintenance, ResetDropsHistoryAndCountsEverythingAgain) {
  counted("m1", 1000);
  ASSERT_TRUE(refresh());
  rollup({.meeting_id = "gone", .started_at = 500, .ended_at = 900, .frozen = true},
         {{.speaker_id = "s1"}});
  dictation("d1", 900, 30, 2000, "Notes");
  bucket(0, "Deleted", 0, 3, 9, 900); // of dictations deleted since
  exec("INSERT INTO insight_state (key, value) VALUES ('version', '1')");

  ASSERT_TRUE(reset_insights(pool()));
  EXPECT_EQ(rollups(), "");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_meeting_speaker"), "0");
  EXPECT_EQ(buckets(), "900|Notes|2|1|30|2000");
  EXPECT_EQ(queue(), "m1");
  EXPECT_EQ(version(), "1");
}

TEST_F(Maintenance, AFailedResetKeepsEverything) {
  rollup({.meeting_id = "gone", .started_at = 500, .ended_at = 900, .frozen = true});
  dictation("d1", 900, 30, 2000, "Notes");
  bucket(0, "Deleted", 0, 3, 9, 900);
  fail_inserts_into("insight_dictation_bucket");
  auto reset = reset_insights(pool());
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().message, "Failed to update dictation insights: no room");
  EXPECT_EQ(rollups(), "gone|1");
  EXPECT_EQ(buckets(), "0|Deleted|0|3|9|900");
}

} // namespace
} // namespace vorma::app::insights
