/*
 * Tests the dictation figures on hand-made buckets, without building a whole snapshot. series_of
 * supplies just the unit and the step keys, and the fixture pins the zone and today's date so that
 * local days and hours are fixed. The longest-run test pins a zone of its own to cross a clock
 * change.
 */
#include "app/insights/snapshot/dictation_breakdown.h"

#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using namespace testing;

// The keys must be spelled as period_key writes them for the unit, since buckets find their step
// by string equality.
Series series_of(SeriesUnit unit, std::vector<std::string> keys) {
  Series series;
  series.unit = unit;
  for (std::string& key : keys) {
    SeriesPoint point;
    point.key = std::move(key);
    series.points.push_back(std::move(point));
  }
  return series;
}

class DictationFigures : public ::testing::Test {
protected:
  PinnedZone zone_{"America/New_York"};
  const LocalDate today_ = day_of(2025, 3, 6);

  DictationBreakdown breakdown(const std::vector<DictationBucketRow>& period, const Series& series,
                               const std::vector<DictationBucketRow>& pace = {},
                               const std::vector<double>& days = {}) {
    // DictationSources holds references, so this pointer list needs a name that lives until the
    // build returns; the pointers lead to the caller's rows.
    const std::vector<const DictationBucketRow*> period_refs = refs(period);
    return build_dictation_breakdown({period_refs, pace, days, series, today_});
  }
};

// Pace and streak arrive through their own arguments, so both are filled although the period has
// no bucket.
TEST_F(DictationFigures, EmptyPeriodStillHasPaceAndStreak) {
  const DictationBreakdown d =
      breakdown({}, series_of(SeriesUnit::Day, {"2025-03-06"}),
                {bucket(local(2025, 3, 4, 10), 900, 1, 450000)}, {local(2025, 3, 6, 9)});
  EXPECT_TRUE(d.apps.empty());
  EXPECT_TRUE(d.moments.empty());
  EXPECT_EQ(d.length_bands, (std::array<std::int64_t, 6>{}));
  EXPECT_EQ(d.words_by_hour, (std::array<std::int64_t, 24>{}));
  ASSERT_EQ(d.weekly_pace.size(), 1u);
  EXPECT_EQ(d.current_streak_days, 1);
}

TEST_F(DictationFigures, AppsByWordsThenNameWithWordsPerSeriesStep) {
  const double tue = local(2025, 3, 4, 10);
  const double wed = local(2025, 3, 5, 10);
  const DictationBreakdown d =
      breakdown({bucket(tue, 300, 2, 0, "Notes"), bucket(tue, 300, 1, 0, "Mail"),
                 bucket(wed, 200, 1, 0, "Editor"), bucket(wed, 300, 1, 0, "Editor"),
                 bucket(tue, 40, 1, 0, ""), bucket(local(2025, 3, 9, 10), 5, 1, 0, "Mail")},
                series_of(SeriesUnit::Day, {"2025-03-04", "2025-03-05"}));
  // Editor has 200 + 300 words, Mail 300 + 5, Notes 300 and the empty name 40. The five words
  // outside the steps still count in the total and put Mail ahead of Notes.
  ASSERT_EQ(d.apps.size(), 4u);
  EXPECT_EQ(d.apps[0].app, "Editor");
  EXPECT_EQ(d.apps[0].words, 500);
  EXPECT_EQ(d.apps[0].count, 2);
  EXPECT_EQ(d.apps[0].by_period, (std::vector<std::int64_t>{0, 500}));
  EXPECT_EQ(d.apps[1].app, "Mail");                                    // 305 words
  EXPECT_EQ(d.apps[1].by_period, (std::vector<std::int64_t>{300, 0})); // the 9th is no step
  EXPECT_EQ(d.apps[2].app, "Notes");
  EXPECT_EQ(d.apps[3].app, ""); // dictations without a target application
  EXPECT_EQ(d.apps[3].words, 40);

  // All three have 300 words, so only the name decides. The input order b, B, a differs from the
  // expected one, which shows that the order does not come from the input.
  const DictationBreakdown tie = breakdown(
      {bucket(tue, 300, 1, 0, "b"), bucket(tue, 300, 1, 0, "B"), bucket(tue, 300, 1, 0, "a")},
      series_of(SeriesUnit::Day, {"2025-03-04"}));
  EXPECT_EQ(tie.apps[0].app, "B"); // byte order: upper case first
  EXPECT_EQ(tie.apps[1].app, "a");
  EXPECT_EQ(tie.apps[2].app, "b");
}

TEST_F(DictationFigures, MomentsByQuarterHourOrHourWithTheUnit) {
  struct Case {
    SeriesUnit unit;
    std::string key;
    std::int64_t minute;
  };
  // One bucket at 14:45 is read under each unit: 14 * 60 + 45 = 885 for days, cut to 14 * 60 = 840
  // for weeks and months. The week's key is its Monday, the 3rd.
  const Case cases[] = {
      {SeriesUnit::Day, "2025-03-05", 885},
      {SeriesUnit::Week, "2025-03-03", 840},
      {SeriesUnit::Month, "2025-03", 840},
  };
  for (const Case& c : cases) {
    const DictationBreakdown d =
        breakdown({bucket(local(2025, 3, 5, 14, 45), 12)}, series_of(c.unit, {c.key}));
    ASSERT_EQ(d.moments.size(), 1u);
    EXPECT_EQ(d.moments[0].key, c.key);
    EXPECT_EQ(d.moments[0].minute, c.minute);
    EXPECT_EQ(d.moments[0].words, 12);
  }
}

TEST_F(DictationFigures, MomentsSortedByKeyThenMinuteAndSummed) {
  const DictationBreakdown d =
      breakdown({bucket(local(2025, 3, 5, 9, 0), 1), bucket(local(2025, 3, 4, 16, 0), 2),
                 bucket(local(2025, 3, 4, 9, 15), 3), bucket(local(2025, 3, 4, 16, 0), 4)},
                series_of(SeriesUnit::Day, {"2025-03-04", "2025-03-05"}));
  // Four buckets make three moments, because the two at 16:00 on the 4th merge into 2 + 4 = 6
  // words. 09:15 is 9 * 60 + 15 = 555, and it comes before 16:00 although it was given later.
  ASSERT_EQ(d.moments.size(), 3u);
  EXPECT_EQ(d.moments[0].key, "2025-03-04");
  EXPECT_EQ(d.moments[0].minute, 555);
  EXPECT_EQ(d.moments[1].minute, 960);
  EXPECT_EQ(d.moments[1].words, 6);
  EXPECT_EQ(d.moments[2].key, "2025-03-05");
}

TEST_F(DictationFigures, LengthBandsAndWordsByLocalHour) {
  const DictationBreakdown d = breakdown({bucket(local(2025, 3, 5, 23, 45), 7, 2, 0, "", 3),
                                          bucket(local(2025, 3, 5, 0, 0), 5, 1, 0, "", 5),
                                          bucket(local(2025, 3, 5, 0, 15), 1, 4, 0, "", 3)},
                                         series_of(SeriesUnit::Day, {"2025-03-05"}));
  EXPECT_EQ(d.words_by_hour[23], 7);
  // The slots at 00:00 and 00:15 share the first hour: 5 + 1 words.
  EXPECT_EQ(d.words_by_hour[0], 6);
  // Bands add up dictations, not words: band 3 gets 2 + 4 from two buckets and band 5 gets 1.
  EXPECT_EQ(d.length_bands, (std::array<std::int64_t, 6>{0, 0, 0, 6, 0, 1}));
}

TEST_F(DictationFigures, WeeklyPaceSkipsWeeksWithoutSpeakingTime) {
  const DictationBreakdown d = breakdown(
      {}, series_of(SeriesUnit::Day, {}),
      {bucket(local(2025, 3, 5, 10), 600, 1, 300000), bucket(local(2025, 2, 18, 10), 50, 1, 0),
       bucket(local(2025, 3, 9, 23, 45), 300, 1, 150000), // Sunday: still the week of the 3rd
       bucket(local(2025, 2, 10, 10), 60, 1, 60000)});
  // The week of 17 February has 50 words but 0 ms and drops out. The other two come back in date
  // order although the input is not sorted.
  ASSERT_EQ(d.weekly_pace.size(), 2u);
  EXPECT_EQ(d.weekly_pace[0].week, "2025-02-10");
  EXPECT_DOUBLE_EQ(d.weekly_pace[0].words_per_minute, 60);
  EXPECT_EQ(d.weekly_pace[1].week, "2025-03-03");
  EXPECT_DOUBLE_EQ(d.weekly_pace[1].words_per_minute, 120); // 900 words over 450000 ms
}

TEST_F(DictationFigures, CurrentStreakCountsBackFromTodayOrYesterday) {
  struct Case {
    const char* name;
    std::vector<unsigned> days; // of March, today the 6th
    std::int64_t streak;
  };
  // The 2nd never joins a run because the 3rd is missing after it. A missing today is forgiven,
  // but in the third case the 5th is missing as well, so the 3rd and 4th count for nothing.
  const Case cases[] = {
      {"today and the two days before", {2, 4, 5, 6}, 3},
      {"not yet today", {2, 4, 5}, 2},
      {"nothing since the day before yesterday", {3, 4}, 0},
      {"nothing at all", {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> days;
    for (unsigned day : c.days) {
      days.push_back(local(2025, 3, day, 23, 45)); // two slots of one day count once
      days.push_back(local(2025, 3, day, 0, 0));
    }
    EXPECT_EQ(current_streak_days(days, today_), c.streak) << c.name;
  }
}

TEST(DictationStreaks, LongestRunOfLocalDays) {
  // On 30 March 2025 Berlin skips from 02:00 to 03:00, so that day has 23 hours. The run from the
  // 29th to the 31st must still count three days, and it beats the later run of 2 and 3 April.
  PinnedZone zone("Europe/Berlin");
  struct Case {
    std::vector<double> slots;
    std::int64_t longest;
  };
  const Case cases[] = {
      {{}, 0},
      {{local(2025, 3, 5, 12)}, 1},
      // Across the spring change on the 30th.
      {{local(2025, 3, 29, 23, 45), local(2025, 3, 30, 3), local(2025, 3, 31, 0, 15),
        local(2025, 4, 2, 10), local(2025, 4, 3, 10)},
       3},
      {{local(2025, 3, 1, 10), local(2025, 3, 1, 11), local(2025, 3, 3, 10)}, 1},
  };
  for (const Case& c : cases) {
    std::vector<DictationBucketRow> rows;
    for (double slot : c.slots)
      rows.push_back(bucket(slot, 1));
    // refs points into rows, so rows has to stay alive and unchanged until the call is done.
    EXPECT_EQ(longest_streak_days(refs(rows)), c.longest);
  }
}

} // namespace
} // namespace vorma::app::insights
