/*
 * Checks the meeting figures on small hand-built rows: points, distributions, daily sums, size
 * bands, applications and records. Rows are built by shared helpers and handed over as pointers
 * through refs(), so the row vectors have to live as long as the call. Tests that depend on local
 * dates pin a zone first and write their times with local(). Most expected values follow from a
 * few lines of arithmetic on the rows.
 */
#include "app/insights/snapshot/meeting_figures.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using namespace testing;

// With 601 meetings the first, m0, is dropped. Removing the last one leaves exactly 600, and m0 is
// back, which fixes the limit on both sides.
TEST(MeetingPoints, KeepTheLatest600) {
  std::vector<InsightMeetingRow> meetings;
  for (int i = 0; i < 601; ++i)
    meetings.push_back(meeting(fmt::format("m{}", i), i * 100.0, i * 100.0 + 50));
  const std::vector<MeetingPoint> points = meeting_points(refs(meetings));
  ASSERT_EQ(points.size(), 600u);
  EXPECT_EQ(points.front().meeting_id, "m1");
  EXPECT_EQ(points.back().meeting_id, "m600");

  meetings.pop_back();
  EXPECT_EQ(meeting_points(refs(meetings)).front().meeting_id, "m0");
}

// The share divides by all speech, the contribution only by the speech matched to someone. For 100
// seconds with 20 unassigned and 40 of the user's, these are 40 / 100 = 0.4 and 40 / 80 = 0.5.
TEST(MeetingPoints, SharesAndContribution) {
  struct Case {
    const char* name;
    double speech, unassigned, yours;
    std::int64_t speakers;
    std::optional<double> your_share, contribution;
  };
  // The last two rows each leave the contribution unset for a different reason: only one speaker,
  // or no matched speech to divide by. The share is still given in both.
  const Case cases[] = {
      {"no speech", 0, 0, 0, 2, std::nullopt, std::nullopt},
      {"capped at one", 100, 60, 50, 2, 0.5, 1},
      {"share of the matched speech", 100, 20, 40, 3, 0.4, 0.5},
      {"alone", 100, 0, 100, 1, 1, std::nullopt},
      {"nothing matched", 100, 100, 0, 2, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    InsightMeetingRow row = meeting("m", 0, 600, {you(c.yours)}, c.speakers);
    // Set after the row is built, so that the totals are exactly those of the case, whatever the
    // helper put there.
    row.speech_seconds = c.speech;
    row.unassigned_seconds = c.unassigned;
    // The temporary vector lasts until the end of this statement, so the pointers into it hold
    // during the call.
    const MeetingPoint p = meeting_points(refs(std::vector{row}))[0];
    EXPECT_EQ(p.your_share, c.your_share) << c.name;
    EXPECT_EQ(p.contribution, c.contribution) << c.name;
    EXPECT_EQ(p.people, c.speakers);
  }
}

// The title outlives the deleted meeting, and only the id disappears.
TEST(MeetingPoints, DeletedMeetingsHaveNoId) {
  InsightMeetingRow kept = meeting("gone", 0, 60);
  kept.has_meeting = false;
  kept.title = "Standup";
  const MeetingPoint p = meeting_points(refs(std::vector{kept}))[0];
  EXPECT_EQ(p.meeting_id, std::nullopt);
  EXPECT_EQ(p.title, "Standup");
}

TEST(MeetingDistributions, HistogramBinsAndDensity) {
  // One meeting per case: its density peaks at its bin with exp(0) = 1.
  struct Case {
    double minutes;
    int bin;
  };
  // Halves of the minutes, rounded: 1 gives 0.5 and goes up to bin 1, 0.9 gives 0.45 and stays in
  // bin 0, 119 gives 59.5 and reaches bin 60. 200 is capped at 60, and the negative length counts
  // as 0.
  const Case cases[] = {{3, 2}, {1, 1}, {0.9, 0}, {200, 60}, {119, 60}, {-5, 0}};
  for (const Case& c : cases) {
    const Distributions d =
        meeting_distributions(refs(std::vector{meeting("m", 1000, 1000 + c.minutes * 60)}));
    EXPECT_DOUBLE_EQ(d.length_density[c.bin], 1) << c.minutes;
    // The last bin has no upper neighbour, so the one below is taken; the curve is symmetric.
    const int neighbour = c.bin == 60 ? 59 : c.bin + 1;
    // One bin away with a width of 2.5 bins: the squared distance is 1 / 6.25.
    EXPECT_DOUBLE_EQ(d.length_density[neighbour], std::exp(-0.5 / 6.25)) << c.minutes;
  }
}

// Ten minutes fall in bin 5 and an hour in bin 30, 25 bins apart, which is where 625 comes from.
// Bin 5 has two full peaks and the tail of the third meeting, bin 30 the reverse, and both are
// divided by the three meetings.
TEST(MeetingDistributions, DensityIsPerMeeting) {
  const Distributions d = meeting_distributions(
      refs(std::vector{meeting("a", 0, 600), meeting("b", 0, 600), meeting("c", 0, 3600)}));
  EXPECT_DOUBLE_EQ(d.length_density[5], (2 + std::exp(-0.5 * 625 / 6.25)) / 3);
  EXPECT_DOUBLE_EQ(d.length_density[30], (1 + 2 * std::exp(-0.5 * 625 / 6.25)) / 3);
}

TEST(MeetingDistributions, PercentilesOfLengthsAndMatchedSizes) {
  std::vector<InsightMeetingRow> meetings;
  for (int i = 1; i <= 5; ++i)
    meetings.push_back(meeting("m", 0, i * 600.0, {}, i - 1));
  meetings.push_back(meeting("neg", 1000, 400, {}, 4)); // counts as 0 seconds
  const Distributions d = meeting_distributions(refs(meetings));
  ASSERT_TRUE(d.length);
  // The percentiles interpolate between neighbours: a tenth of the way through six values is
  // position 0.5, halfway between 0 and 600.
  EXPECT_DOUBLE_EQ(d.length->p10, 300); // 0, 600, 1200, ... 3000
  EXPECT_DOUBLE_EQ(d.length->p50, 1500);
  EXPECT_DOUBLE_EQ(d.length->p90, 2700);
  ASSERT_TRUE(d.size); // 1, 2, 3, 4, 4 without the 0
  // Five values put the quartiles exactly on the second and fourth, so nothing is interpolated.
  EXPECT_DOUBLE_EQ(d.size->p25, 2);
  EXPECT_DOUBLE_EQ(d.size->p75, 4);

  const Distributions empty = meeting_distributions({});
  EXPECT_FALSE(empty.length);
  EXPECT_FALSE(empty.size);
  // The density is all zeros and not NaN, although there are no meetings to divide by.
  for (double v : empty.length_density)
    EXPECT_EQ(v, 0);
  // A length exists here, but a count of 0 gives no size, so the two distributions can be missing
  // independently.
  EXPECT_FALSE(meeting_distributions(refs(std::vector{meeting("m", 0, 60, {}, 0)})).size);
}

// The meeting from 23:30 to 0:30 counts wholly for March 4, where 3600 + 600 seconds give 4200.
// Its second half adds nothing to March 5, which keeps only the negative length.
TEST(MeetingDaySeconds, SummedPerLocalStartDateInDateOrder) {
  PinnedZone zone("America/New_York");
  const std::vector<DaySeconds> days = day_seconds(refs(std::vector{
      meeting("a", local(2025, 3, 4, 23, 30), local(2025, 3, 5, 0, 30)),
      meeting("b", local(2025, 3, 4, 9), local(2025, 3, 4, 9, 10)),
      meeting("c", local(2025, 3, 5, 9), local(2025, 3, 5, 8, 50)), // negative, unchanged
      meeting("d", local(2025, 3, 1, 9), local(2025, 3, 1, 9, 1)),
  }));
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].date, "2025-03-01");
  EXPECT_EQ(days[1].date, "2025-03-04");
  EXPECT_EQ(days[1].seconds, 4200);
  EXPECT_EQ(days[2].date, "2025-03-05");
  EXPECT_EQ(days[2].seconds, -600);
}

TEST(MeetingBreakdown, SizeBands) {
  struct Case {
    std::int64_t speakers;
    int band;
  };
  // Both edges of the middle bands are listed, together with zero and a negative count, which
  // share the last band.
  const Case cases[] = {{1, 0}, {2, 1}, {3, 2},  {4, 2}, {5, 3},
                        {8, 3}, {9, 4}, {40, 4}, {0, 5}, {-1, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(size_band(c.speakers), c.band) << c.speakers;

  const MeetingBreakdown b = meeting_breakdown(refs(std::vector{
      meeting("a", 0, 1, {}, 4), meeting("b", 0, 1, {}, 0), meeting("c", 0, 1, {}, 4)}));
  // The two meetings of four fall in band 2, the one without a count in band 5.
  EXPECT_EQ(b.size_bands, (std::array<std::int64_t, 6>{0, 0, 2, 0, 0, 1}));
}

TEST(MeetingBreakdown, AppsByCountWithNullThenNamesOnTies) {
  std::vector<InsightMeetingRow> meetings;
  // Teams occurs three times and the others twice. Zoom comes before Meet here, so a result in
  // order of appearance would fail the tie check.
  const char* const apps[] = {"Zoom",  "Meet",  nullptr, "Zoom", "Meet",
                              nullptr, "Teams", "Teams", "Teams"};
  for (const char* app : apps) {
    meetings.push_back(meeting("m", 0, 60));
    // A null entry leaves the application unset on the row.
    if (app) meetings.back().detected_app = app;
  }
  const MeetingBreakdown b = meeting_breakdown(refs(meetings));
  ASSERT_EQ(b.apps.size(), 4u);
  EXPECT_EQ(b.apps[0].app, "Teams");
  EXPECT_EQ(b.apps[0].count, 3);
  EXPECT_EQ(b.apps[1].app, std::nullopt);
  EXPECT_EQ(b.apps[2].app, "Meet");
  EXPECT_EQ(b.apps[3].app, "Zoom");
  EXPECT_EQ(b.apps[3].count, 2);
}

class MeetingRecords : public ::testing::Test {
protected:
  // A member, so the zone is pinned before the test body runs and builds its local times.
  PinnedZone zone_{"Europe/Berlin"};

  // A meeting in March 2025 on the given day, with its start as a local time and its length in
  // minutes.
  static InsightMeetingRow at(std::string id, unsigned day, int hour, int minute, int minutes) {
    const double start = local(2025, 3, day, hour, minute);
    return meeting(std::move(id), start, start + minutes * 60.0);
  }
  static InsightRecords records(const std::vector<InsightMeetingRow>& meetings,
                                const std::vector<DictationBucketRow>& buckets = {},
                                const std::vector<InsightPerson>& people = {}) {
    return meeting_records(refs(meetings), refs(buckets), people);
  }
};

// Four records are absent without data, but the dictation streak is a plain number and becomes 0.
TEST_F(MeetingRecords, EmptyPeriodHasNoRecords) {
  const InsightRecords r = records({});
  EXPECT_FALSE(r.busiest_day);
  EXPECT_FALSE(r.longest_meeting);
  EXPECT_FALSE(r.met_most);
  EXPECT_FALSE(r.most_back_to_back);
  EXPECT_EQ(r.longest_dictation_streak_days, 0);
}

// The last argument of a bucket is its duration in milliseconds: March 4 has 90 + 30 seconds,
// March 5 has 60. Dictation on two days in a row also makes the streak 2.
TEST_F(MeetingRecords, BusiestDayAddsMeetingsAndDictation) {
  const InsightRecords only_dictation = records({}, {bucket(local(2025, 3, 4, 10), 5, 1, 90000),
                                                     bucket(local(2025, 3, 4, 11), 5, 1, 30000),
                                                     bucket(local(2025, 3, 5, 10), 5, 1, 60000)});
  ASSERT_TRUE(only_dictation.busiest_day);
  EXPECT_EQ(only_dictation.busiest_day->date, "2025-03-04");
  EXPECT_EQ(only_dictation.busiest_day->seconds, 120);
  EXPECT_EQ(only_dictation.longest_dictation_streak_days, 2);

  // Equal totals: the latest date wins; a negative length is added unchanged.
  const InsightRecords tie =
      records({at("a", 4, 9, 0, 10), at("b", 6, 9, 0, 10), at("c", 5, 9, 0, 20),
               meeting("neg", local(2025, 3, 5, 12), local(2025, 3, 5, 11, 50))},
              {});
  // All three days come to 600 seconds, March 5 as 1200 - 600. March 6 wins by its date, not by
  // its place in the list, where it stands second.
  EXPECT_EQ(tie.busiest_day->date, "2025-03-06");
  EXPECT_EQ(tie.busiest_day->seconds, 600);
}

// Two meetings last an hour; the one later in the list is chosen even though it has been deleted,
// and so it comes without an id.
TEST_F(MeetingRecords, LongestMeetingLaterWinsOnTies) {
  InsightMeetingRow gone = at("gone", 5, 9, 0, 60);
  gone.has_meeting = false;
  gone.title = "Kept";
  const InsightRecords r = records({at("a", 4, 9, 0, 60), gone, at("c", 6, 9, 0, 30)});
  ASSERT_TRUE(r.longest_meeting);
  EXPECT_EQ(r.longest_meeting->meeting_id, std::nullopt);
  EXPECT_EQ(r.longest_meeting->title, "Kept");
  EXPECT_EQ(r.longest_meeting->seconds, 3600);
}

TEST_F(MeetingRecords, MetMostByMeetingsThenTimeThenLaterInList) {
  const auto p = [](std::string id, std::int64_t meetings, double seconds) {
    InsightPerson person;
    person.speaker_id = std::move(id);
    person.meetings = meetings;
    person.seconds_together = seconds;
    return person;
  };
  struct Case {
    std::vector<InsightPerson> people;
    std::string expected;
  };
  // The first row shows that three short meetings beat two long ones, the second that time decides
  // between equal counts, and the third that the later entry wins when both are equal.
  const Case cases[] = {
      {{p("a", 2, 900), p("b", 3, 100)}, "b"},
      {{p("a", 3, 900), p("b", 3, 100)}, "a"},
      {{p("a", 3, 100), p("b", 3, 100)}, "b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(records({}, {}, c.people).met_most->speaker_id, c.expected);
}

TEST_F(MeetingRecords, BackToBackChains) {
  struct Case {
    const char* name;
    std::vector<InsightMeetingRow> meetings;
    // Unset where no chain is expected; the date is then not looked at.
    std::optional<std::int64_t> chain;
    std::string date;
  };
  // In the first row the gaps are 9:30 to 9:35, 10:00 to 10:08 and 10:30 to 10:41, so the fourth
  // meeting starts a new chain. Across midnight the gap is only six minutes, yet the dates differ.
  // In the overlapping row the chain still ends at 10:00 after the short second meeting; measured
  // from 9:20, the third would be too late.
  const Case cases[] = {
      {"gaps of 5 and 8 minutes, then 11",
       {at("a", 4, 9, 0, 30), at("b", 4, 9, 35, 25), at("c", 4, 10, 8, 22), at("d", 4, 10, 41, 10)},
       3,
       "2025-03-04"},
      {"exactly ten minutes", {at("a", 4, 9, 0, 30), at("b", 4, 9, 40, 10)}, 2, "2025-03-04"},
      {"across midnight",
       {meeting("a", local(2025, 3, 4, 23, 30), local(2025, 3, 4, 23, 55)), at("b", 5, 0, 1, 20)},
       std::nullopt,
       ""},
      {"overlapping, the chain ends at the later end",
       {at("a", 4, 9, 0, 60), at("b", 4, 9, 10, 10), at("c", 4, 10, 5, 10)},
       3,
       "2025-03-04"},
      {"equal chains: the earliest",
       {at("a", 4, 9, 0, 30), at("b", 4, 9, 30, 30), at("c", 5, 9, 0, 30), at("d", 5, 9, 30, 30)},
       2,
       "2025-03-04"},
      {"the longer later chain",
       {at("a", 4, 9, 0, 30), at("b", 4, 9, 30, 30), at("c", 5, 9, 0, 30), at("d", 5, 9, 30, 30),
        at("e", 5, 10, 0, 30)},
       3,
       "2025-03-05"},
      {"no chain", {at("a", 4, 9, 0, 30), at("b", 4, 11, 0, 30)}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<BackToBack> chain = records(c.meetings).most_back_to_back;
    // Ends the test on a mismatch, so that below either both values are present or both are
    // absent.
    ASSERT_EQ(chain.has_value(), c.chain.has_value()) << c.name;
    if (!chain) continue;
    EXPECT_EQ(chain->meetings, *c.chain) << c.name;
    EXPECT_EQ(chain->date, c.date) << c.name;
  }
}

} // namespace
} // namespace vorma::app::insights
