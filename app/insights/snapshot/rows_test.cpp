/*
 * Writes rollups, speakers and dictation buckets into the fixture's database, reads them back
 * through the insight loaders and checks which rows come out, in what order and with which fields
 * filled. Each load runs under the pool's writer, taken for that load alone. The failure test
 * breaks the schema or a stored value, runs a loader, then repairs the damage so the next case
 * starts from a working database. The period filters at the end take plain vectors and need no
 * database.
 */
#include "app/insights/snapshot/rows.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/insights/testing/insight_library.h"

namespace vorma::app::insights {
namespace {

// Gives each loader a helper that takes the writer, loads and returns an owned result. The writer
// is a local of on_writer, so it goes out of scope before the test's next statement runs.
class InsightRowLoading : public testing::InsightLibrary {
protected:
  // The plain auto return type makes the result a value, so nothing a test holds afterwards refers
  // to the connection that was lent to the load.
  template <class Load> auto on_writer(Load&& load) {
    auto writer = pool().lock_writer();
    // EXPECT rather than ASSERT, because a fatal assertion expands to a bare return, which does
    // not compile in a function that returns a value.
    EXPECT_TRUE(writer);
    return load(writer->connection());
  }

  Result<std::vector<InsightMeetingRow>> meetings(double from, double to) {
    return on_writer([&](database::Connection& conn) { return load_insight_rows(conn, from, to); });
  }
  Result<std::vector<DictationBucketRow>> buckets(double from, double to) {
    return on_writer(
        [&](database::Connection& conn) { return load_dictation_buckets(conn, from, to); });
  }
  // Takes any SQL that yields title, start and end columns, so a test can feed literal VALUES rows
  // to collect_scheduled_rows without filling a table. The lambda names its return type because
  // both the macro's early error and the collected list must convert to the same Result.
  Result<std::vector<ScheduledItem>> scheduled(const std::string& sql) {
    return on_writer([&](database::Connection& conn) -> Result<std::vector<ScheduledItem>> {
      VORMA_ASSIGN_OR_RETURN(auto query, conn.prepare(sql));
      return collect_scheduled_rows(query);
    });
  }
};

// Finds a speaker by id, so the checks do not depend on the order of speakers within a meeting.
// The pointer leads into the meeting's own vector and holds only while that vector is unchanged.
// An absent id gives null, which is why callers assert before reading through it.
const InsightSpeakerRow* speaker_of(const InsightMeetingRow& meeting, const std::string& id) {
  for (const auto& speaker : meeting.speakers)
    if (speaker.speaker_id == id) return &speaker;
  return nullptr;
}

TEST_F(InsightRowLoading, EmptyWindowLoadsNothing) {
  speaker("me", "Me", true);
  rollup({.meeting_id = "m1", .started_at = 5000, .ended_at = 5600, .detected_app = std::nullopt},
         {{.speaker_id = "me"}});
  // The window's end is exclusive: a start of 5000 is not below 5000, so the one stored meeting
  // stays out. An empty list counts as success, not as an error.
  const auto loaded = meetings(0, 5000);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(loaded->empty());
}

// Covers a meeting with its details, one without any and a rollup whose meeting is gone, all in
// one window. Starts at both edges of the window show that the lower bound is inside and the upper
// one outside.
TEST_F(InsightRowLoading, MeetingsWithTheirSpeakersInStartOrder) {
  speaker("me", "Me", true, 3);
  speaker("ana", std::nullopt, false, 5);
  // Inserted out of order: the load orders by start.
  ended_meeting("late", 1500, 1800,
                {.title = "Review", .detected_app = std::nullopt, .meeting_url = std::nullopt});
  rollup({.meeting_id = "late",
          .started_at = 1500,
          .ended_at = 1800,
          .detected_app = "zoom",
          .speech_seconds = 250,
          .unassigned_seconds = 12.5},
         {{.speaker_id = "me",
           .word_count = 40,
           .speech_seconds = 100,
           .question_count = 2,
           .answer_count = 1},
          {.speaker_id = "ana", .word_count = 90, .speech_seconds = 150, .answer_count = 3},
          // Deleted after the rollup was computed.
          {.speaker_id = "left", .word_count = 7, .speech_seconds = 4}});
  // Stored without a title, so a present meeting row with an empty title can be told from a
  // missing meeting row: has_meeting must be true here although title is empty.
  ended_meeting("first", 1000, 1300);
  rollup(
      {.meeting_id = "first", .started_at = 1000, .ended_at = 1300, .detected_app = std::nullopt},
      {{.speaker_id = "me", .speech_seconds = 30}});
  // The kept rollup of a deleted meeting: no meeting row any more.
  rollup({.meeting_id = "frozen",
          .started_at = 1200,
          .ended_at = 1260,
          .detected_app = std::nullopt,
          .frozen = true,
          .speaker_count = 4},
         {{.speaker_id = "ana", .speech_seconds = 20}});
  // Starts exactly at the window's end: outside, and so are its speakers.
  rollup({.meeting_id = "next", .started_at = 2000, .ended_at = 2100, .detected_app = std::nullopt},
         {{.speaker_id = "me", .speech_seconds = 1}});

  // Of the starts 1000, 1200, 1500 and 2000 the first three are inside. They were stored as 1500,
  // 1000, 1200, so the positions below also prove the sorting.
  const auto loaded = meetings(1000, 2000);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 3u);
  const InsightMeetingRow& first = (*loaded)[0];
  const InsightMeetingRow& frozen = (*loaded)[1];
  const InsightMeetingRow& late = (*loaded)[2];
  EXPECT_EQ(first.meeting_id, "first");
  EXPECT_EQ(frozen.meeting_id, "frozen");
  EXPECT_EQ(late.meeting_id, "late");

  EXPECT_TRUE(first.has_meeting);
  EXPECT_FALSE(first.title);
  EXPECT_FALSE(first.detected_app);
  ASSERT_EQ(first.speakers.size(), 1u);
  EXPECT_EQ(first.speakers[0].speech_seconds, 30);

  EXPECT_FALSE(frozen.has_meeting);
  EXPECT_FALSE(frozen.title);
  // Only one speaker row is stored for this rollup, yet 4 is expected: the count comes from the
  // rollup itself and is not the length of the speakers list.
  EXPECT_EQ(frozen.speaker_count, 4);
  ASSERT_EQ(frozen.speakers.size(), 1u);
  EXPECT_EQ(frozen.speakers[0].speaker_id, "ana");

  EXPECT_TRUE(late.has_meeting);
  EXPECT_EQ(late.title, "Review");
  EXPECT_EQ(late.detected_app, "zoom");
  EXPECT_EQ(late.started_at, 1500);
  EXPECT_EQ(late.ended_at, 1800);
  EXPECT_EQ(late.speech_seconds, 250);
  EXPECT_EQ(late.unassigned_seconds, 12.5);
  // The rollup named no speaker_count; the expected 3 matches its three speaker rows, with the
  // deleted speaker among them.
  EXPECT_EQ(late.speaker_count, 3);
  ASSERT_EQ(late.speakers.size(), 3u);

  const InsightSpeakerRow* me = speaker_of(late, "me");
  ASSERT_TRUE(me);
  EXPECT_TRUE(me->known);
  EXPECT_TRUE(me->is_user);
  EXPECT_EQ(me->label, "Me");
  EXPECT_EQ(me->color, 3);
  EXPECT_EQ(me->word_count, 40);
  EXPECT_EQ(me->speech_seconds, 100);
  EXPECT_EQ(me->question_count, 2);
  EXPECT_EQ(me->answer_count, 1);

  const InsightSpeakerRow* ana = speaker_of(late, "ana");
  ASSERT_TRUE(ana);
  EXPECT_TRUE(ana->known);
  EXPECT_FALSE(ana->is_user);
  EXPECT_FALSE(ana->label);
  EXPECT_EQ(ana->color, 5);
  EXPECT_EQ(ana->answer_count, 3);

  // A deleted speaker keeps the figures stored with the rollup, here 7 words. What belongs to the
  // speaker row falls back to its defaults: no label, color 0, not the user.
  const InsightSpeakerRow* left = speaker_of(late, "left");
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->known);
  EXPECT_FALSE(left->is_user);
  EXPECT_FALSE(left->label);
  EXPECT_EQ(left->color, 0);
  EXPECT_EQ(left->word_count, 7);
}

// The orphan's start of 150 lies inside the window, so the range cannot be what removes it. The
// two speech values differ, 5 and 9, so the last check tells which of the two rows was attached to
// m1.
TEST_F(InsightRowLoading, SpeakerRowsWithoutTheirRollupAreDropped) {
  speaker("me", "Me", true);
  rollup({.meeting_id = "m1", .started_at = 100, .ended_at = 200, .detected_app = std::nullopt},
         {{.speaker_id = "me", .speech_seconds = 5}});
  // A speaker row whose rollup row is gone.
  rollup({.meeting_id = "orphan", .started_at = 150, .ended_at = 160, .detected_app = std::nullopt},
         {{.speaker_id = "me", .speech_seconds = 9}});
  exec("DELETE FROM insight_meeting WHERE meetingId = 'orphan'");
  const auto loaded = meetings(0, 1000);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 1u);
  ASSERT_EQ((*loaded)[0].speakers.size(), 1u);
  EXPECT_EQ((*loaded)[0].speakers[0].speech_seconds, 5);
}

TEST_F(InsightRowLoading, BucketsInTheWindowWithTheirLengthBandClamped) {
  // The arguments are slot start, target app, length band, dictation count, words and
  // milliseconds. Band 7 is above the range and must come back as 5; band -1 in the next row must
  // come back as 0.
  bucket(900, "Mail", 7, 2, 300, 90000);
  bucket(1800, "", -1, 1, 3, 1200);
  bucket(1800, "Notes", 3, 4, 40, 8000);
  bucket(2700, "Mail", 0, 1, 1, 100); // at the window's end
  bucket(0, "Mail", 0, 1, 1, 100);    // before it
  auto loaded = buckets(900, 2700);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The loader promises no order, so the test sorts before it indexes. Two buckets share slot 1800
  // and the app name breaks the tie: the empty name sorts before Notes, which fixes positions 1
  // and 2.
  std::sort(loaded->begin(), loaded->end(), [](const auto& a, const auto& b) {
    return std::tie(a.slot_start, a.target_app) < std::tie(b.slot_start, b.target_app);
  });
  ASSERT_EQ(loaded->size(), 3u);
  const DictationBucketRow& clamped_high = (*loaded)[0];
  EXPECT_EQ(clamped_high.slot_start, 900);
  EXPECT_EQ(clamped_high.target_app, "Mail");
  EXPECT_EQ(clamped_high.length_bucket, 5);
  EXPECT_EQ(clamped_high.dictation_count, 2);
  EXPECT_EQ(clamped_high.word_count, 300);
  EXPECT_EQ(clamped_high.duration_ms, 90000);
  EXPECT_EQ((*loaded)[1].target_app, "");
  EXPECT_EQ((*loaded)[1].length_bucket, 0);
  EXPECT_EQ((*loaded)[2].length_bucket, 3);
}

TEST_F(InsightRowLoading, ScheduledMeetingsEndHalfAnHourLaterWithoutAUsableEnd) {
  // Each row is one case of the end rule: missing, before the start, equal to the start, and
  // usable. Some times are written as integers, which must read as doubles just the same.
  const auto items = scheduled("VALUES ('Plan', 1000.0, NULL), (NULL, 2000, 1500.0), "
                               "('Same', 3000.0, 3000.0), ('Long', 4000.0, 9000)");
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 4u);
  // The first three ends are start + 1800: 1000 gives 2800, 2000 gives 3800 and 3000 gives 4800.
  // An end equal to its start is replaced too. Only 9000, which lies after 4000, is kept.
  const double ends[] = {2800, 3800, 4800, 9000};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ((*items)[i].end, ends[i]) << i;
  EXPECT_EQ((*items)[0].title, "Plan");
  EXPECT_FALSE((*items)[1].title);
  EXPECT_EQ((*items)[1].start, 2000);
}

// Slot 1800 is stored for two apps and must appear once. It is also stored before 900, so
// returning the rows as inserted would fail.
TEST_F(InsightRowLoading, DictationDaysAreDistinctAndAscending) {
  bucket(1800, "Mail", 0, 1, 1, 1);
  bucket(1800, "Notes", 1, 1, 1, 1);
  bucket(900, "Mail", 0, 1, 1, 1);
  const auto days = on_writer([](database::Connection& conn) { return load_dictation_days(conn); });
  ASSERT_TRUE(days) << days.error().message;
  EXPECT_EQ(*days, (std::vector<double>{900, 1800}));
}

TEST_F(InsightRowLoading, FirstMeetingsCountOnlyMeetingsWithTheUser) {
  speaker("me", "Me", true);
  speaker("ana", "Ana");
  speaker("bo", "Bo");
  speaker("cy", "Cy");
  rollup({.meeting_id = "with-ana",
          .started_at = 5000,
          .ended_at = 5100,
          .detected_app = std::nullopt},
         {{.speaker_id = "me"}, {.speaker_id = "ana"}});
  // A deleted meeting's kept rollup still counts.
  rollup({.meeting_id = "with-bo",
          .started_at = 3000,
          .ended_at = 3100,
          .detected_app = std::nullopt,
          .frozen = true},
         {{.speaker_id = "me"}, {.speaker_id = "bo"}});
  // Starts after with-ana, so the minimum must stay at 5000. The user is listed second here, so
  // the match must not rely on being the first speaker.
  rollup({.meeting_id = "later-with-ana",
          .started_at = 7000,
          .ended_at = 7100,
          .detected_app = std::nullopt},
         {{.speaker_id = "ana"}, {.speaker_id = "me"}});
  // Without the user: Cy never met them, and Ana's earlier meeting does not count.
  rollup({.meeting_id = "without-me",
          .started_at = 1000,
          .ended_at = 1100,
          .detected_app = std::nullopt},
         {{.speaker_id = "ana"}, {.speaker_id = "cy"}});
  const auto first =
      on_writer([](database::Connection& conn) { return load_first_meetings(conn); });
  ASSERT_TRUE(first) << first.error().message;
  // The user's own entry is the earliest of 3000, 5000 and 7000. Ana gets 5000, not the 1000 of
  // the meeting without the user, and Cy has no entry at all rather than a zero.
  EXPECT_EQ(*first, (FirstMeetings{{"me", 3000}, {"ana", 5000}, {"bo", 3000}}));
}

// Drops the loaded value and keeps only success or the error, so loaders with different result
// types can be run from one table of cases.
template <class T> Status outcome_of(const Result<T>& loaded) {
  VORMA_TRY(loaded);
  return {};
}

// One way to make a load fail: load selects the loader in run, breakage and repair are SQL
// statements. The repair must fully undo the breakage, because all cases share one database.
struct FailureCase {
  const char* load;
  const char* breakage;
  const char* repair;
  const char* expected_prefix;
};

TEST_F(InsightRowLoading, FailuresNameWhatWasBeingRead) {
  speaker("me", "Me", true);
  rollup({.meeting_id = "m1", .started_at = 10, .ended_at = 20, .detected_app = std::nullopt},
         {{.speaker_id = "me"}});
  // This bucket at 0 and the meeting at 10 both lie in the window 0 to 100 that run reads. Without
  // stored rows the UPDATE cases would change nothing and the loads would succeed.
  bucket(0, "", 0, 1, 1, 1);
  // Renaming a table makes the query itself fail, while text in a number column lets the query run
  // and fails when the row is read. Both must carry the same prefix. Breaking only the speaker
  // table leaves the meeting query working, so the message must name the speakers.
  const FailureCase cases[] = {
      {"meetings", "ALTER TABLE insight_meeting RENAME TO broken",
       "ALTER TABLE broken RENAME TO insight_meeting", "Failed to read insights meetings: "},
      {"meetings", "UPDATE insight_meeting SET speechSeconds = 'lots'",
       "UPDATE insight_meeting SET speechSeconds = 0", "Failed to read insights meetings: "},
      {"meetings", "ALTER TABLE insight_meeting_speaker RENAME TO broken",
       "ALTER TABLE broken RENAME TO insight_meeting_speaker",
       "Failed to read insights speakers: "},
      {"meetings", "UPDATE insight_meeting_speaker SET wordCount = 'many'",
       "UPDATE insight_meeting_speaker SET wordCount = 0", "Failed to read insights speakers: "},
      {"dictations", "ALTER TABLE insight_dictation_bucket RENAME TO broken",
       "ALTER TABLE broken RENAME TO insight_dictation_bucket",
       "Failed to read insights dictations: "},
      {"dictation days", "ALTER TABLE insight_dictation_bucket RENAME TO broken",
       "ALTER TABLE broken RENAME TO insight_dictation_bucket",
       "Failed to read insights dictation days: "},
      {"first meetings", "ALTER TABLE insight_meeting RENAME TO broken",
       "ALTER TABLE broken RENAME TO insight_meeting", "Failed to read insights first meetings: "},
  };
  // The name arrives as a std::string, so == compares text and not pointers. Anything that matches
  // none of the three names, such as meetings, falls through to load_insight_rows.
  const auto run = [](const std::string& load, database::Connection& conn) -> Status {
    if (load == "dictations") return outcome_of(load_dictation_buckets(conn, 0, 100));
    if (load == "dictation days") return outcome_of(load_dictation_days(conn));
    if (load == "first meetings") return outcome_of(load_first_meetings(conn));
    return outcome_of(load_insight_rows(conn, 0, 100));
  };
  for (const auto& c : cases) {
    // The load must succeed before the damage, so that the later failure can only come from this
    // case's breakage. It also shows that the previous case's repair worked.
    ASSERT_TRUE(on_writer([&](database::Connection& conn) { return run(c.load, conn); }))
        << "before " << c.breakage;
    exec(c.breakage);
    const Status outcome = on_writer([&](database::Connection& conn) { return run(c.load, conn); });
    // Repairs before the outcome is checked, so a failed EXPECT below still leaves a working
    // schema for the next case.
    exec(c.repair);
    ASSERT_FALSE(outcome) << c.breakage;
    EXPECT_TRUE(outcome.error().message.starts_with(c.expected_prefix))
        << c.breakage << ": " << outcome.error().message;
    // The database's own text follows.
    EXPECT_GT(outcome.error().message.size(), std::string_view(c.expected_prefix).size());
  }
  // Kept out of the table because this loader gets its rows from a literal query, so there is no
  // schema to break or repair. The text start is what cannot be read as a number.
  const auto bad = scheduled("VALUES ('Plan', 'soon', NULL)");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Failed to read insights scheduled meetings: "))
      << bad.error().message;
}

TEST(PeriodMembership, StartInsideEndOutsideInInputOrder) {
  std::vector<InsightMeetingRow> meetings(5);
  // With the period 100 to 300, the start at 300 is outside, 100 is inside and 99.999 is just
  // below. NaN fails every comparison, so it belongs to no period.
  const double starts[] = {300, 100, 200, 99.999, std::nan("")};
  for (std::size_t i = 0; i < 5; ++i)
    meetings[i].started_at = starts[i];
  const auto inside = meetings_in_period(meetings, 100, 300);
  ASSERT_EQ(inside.size(), 2u);
  // Compares addresses, not values: the result must point into the caller's vector instead of at
  // copies.
  EXPECT_EQ(inside[0], &meetings[1]);
  EXPECT_EQ(inside[1], &meetings[2]);

  std::vector<DictationBucketRow> buckets(4);
  // 1800 comes before 900 here and must stay first in the result, which shows that the filter does
  // not sort. 2700 equals the end and 0 lies before the start.
  const double slots[] = {1800, 900, 2700, 0};
  for (std::size_t i = 0; i < 4; ++i)
    buckets[i].slot_start = slots[i];
  const auto counted = buckets_in_period(buckets, 900, 2700);
  ASSERT_EQ(counted.size(), 2u);
  EXPECT_EQ(counted[0], &buckets[0]);
  EXPECT_EQ(counted[1], &buckets[1]);
}

} // namespace
} // namespace vorma::app::insights
