/*
 * Checks the JSON text of the snapshot: one test compares the whole text of a filled snapshot, one
 * reads single keys of a nearly default snapshot, and one writes a person alone. The fixture
 * functions ann() and small_snapshot() set the values, and the expected strings repeat them by
 * hand. Since ann() feeds the first and the last test, a change to it has to be carried into the
 * expected text of both.
 */
#include "app/insights/snapshot/snapshot_json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vorma::app::insights {
namespace {

// "v,v,...,v" with `n` copies.
std::string repeated(const std::string& value, int n) {
  std::string out;
  // The comma goes in front of each copy but the first, so nothing trails: "0" with n = 3 gives
  // "0,0,0", and n = 0 gives an empty string.
  for (int i = 0; i < n; ++i)
    out += (i ? "," : "") + value;
  return out;
}

// Every field gets a value, so the person object shows no null unless a test takes a value away.
InsightPerson ann() {
  InsightPerson p;
  p.speaker_id = "ann";
  p.label = "Ann";
  p.color = 3;
  p.meetings = 2;
  p.seconds_together = 3600;
  p.your_share = 0.5;
  p.their_share = 0.25;
  p.last_together = 1500.5;
  p.first_time = true;
  return p;
}

// Mixes filled, absent and non-finite values so that one text covers them together. Fields left
// alone are part of the expectation too: median_meeting_size is never set and has to come out as
// null.
InsightsSnapshot small_snapshot() {
  InsightsSnapshot s;
  s.range = InsightsRange::Last7Days;
  s.start = 1000.5;
  s.end = 2000;
  InsightTotals& t = s.totals;
  t.meeting_count = 2;
  t.meeting_seconds = 3600;
  t.median_meeting_seconds = 1800;
  t.speech_seconds = 100;
  t.your_speech_seconds = 50;
  t.your_words = 120;
  t.unassigned_seconds = 10;
  t.your_share = 0.5;
  t.questions_asked = 1;
  t.questions_answered = 2;
  t.people_met = 3;
  t.dictation_words = 400;
  t.dictation_count = 4;
  t.dictation_ms = 120000;
  t.dictation_days = 2;
  t.dictation_words_per_minute = 200;
  t.words_per_dictation = 100;
  t.matched_share = 0.9;
  // Covers the ways a delta can look: two finite fractions, a negative whole number that must
  // print as -1.0, and NaN, an absent value and infinity, which must all print as null.
  s.deltas = InsightDeltas{.meeting_count = 0.5,
                           .meeting_seconds = std::numeric_limits<double>::quiet_NaN(),
                           .your_share_points = std::nullopt,
                           .dictation_words = -1,
                           .dictation_count = std::numeric_limits<double>::infinity(),
                           .dictation_ms = 0.25};
  // Present but default, so `previous` has to be an object of zeros and nulls and not null itself.
  s.previous = InsightTotals{};
  s.unit = SeriesUnit::Day;
  // The second point has no share and is marked as future; it must keep its place with yourShare
  // null.
  s.series = {{"2025-03-04", 400, 3600, 2, 0.5, false},
              {"2025-03-05", 0, 0, 0, std::nullopt, true}};
  // Day 1, slot 2: the expected text has this 3 as the third number of the second inner array.
  s.week.counts[1][2] = 3;
  s.week.busiest = BusiestSlot{1, 2, 1, 1};
  s.week.outside = 1;
  s.circle = {{"ann", "bob"}, {{"ann", "bob", 1}}};
  // One point against a total of 2, which shows that pointTotal is not the length of the list.
  s.points = {{"m1", std::nullopt, 1000.5, 2800.5, 2, 0.5, std::nullopt}};
  s.point_total = 2;
  s.distributions.length_density[0] = 0.25;
  // Only `length` is set, so `size` stays absent and is expected as null beside a full object.
  s.distributions.length = Distribution{60, 120, 1800, 2400.5, 3000};
  s.day_seconds = {{"2025-03-04", 3600}};
  s.first_day = "2025-03-01";
  s.scheduled = {{std::nullopt, 3000, 4800}};
  s.dictation.apps = {{"", 400, 4, {400, 0}}};
  s.dictation.moments = {{"2025-03-04", 885, 400}};
  s.dictation.weekly_pace = {{"2025-03-03", 200}};
  s.dictation.length_bands[1] = 4;
  s.dictation.words_by_hour[14] = 400;
  s.dictation.current_streak_days = 2;
  s.meetings.size_bands[2] = 2;
  s.meetings.apps = {{std::nullopt, 2}};
  s.people = {ann()};
  s.first_time_people = 1;
  s.records.busiest_day = BusiestDay{"2025-03-04", 3720};
  s.records.longest_meeting = LongestMeeting{std::nullopt, "T", 1800};
  s.records.longest_dictation_streak_days = 2;
  // The same person as in `people`, so the expected text can use one `person` string in both
  // places.
  s.records.met_most = ann();
  s.counting = 3;
  return s;
}

// Comparing text and not parsed values checks the key order and the number types at once: a count
// written as 2.0, or seconds written as 3600, would fail although the values are equal.
TEST(InsightsSnapshotJson, KeyOrderAndTypesOfEveryObject) {
  const std::string person =
      R"({"speakerId":"ann","label":"Ann","color":3,"meetings":2,"secondsTogether":3600.0,)"
      R"("yourShare":0.5,"theirShare":0.25,"lastTogether":1500.5,"firstTime":true})";
  // A day has 22 slots, and the grid has five days: one zero day, the one with the 3, and three
  // more zero days.
  const std::string zero_day = "[" + repeated("0", 22) + "]";
  // Two zeros, the 3 and 19 zeros make up the 22 slots.
  const std::string tuesday = "[0,0,3," + repeated("0", 19) + "]";
  // The repeated() calls inside stand for the rest of fixed-size arrays: 0.25 and 60 zeros for the
  // length density, and 14 zeros, 400 and 9 zeros for the 24 hours. A change to one of those sizes
  // has to be made here as well.
  const std::string expected =
      R"({"range":"last7Days","start":1000.5,"end":2000.0,)"
      R"("totals":{"meetingCount":2,"meetingSeconds":3600.0,"medianMeetingSeconds":1800.0,)"
      R"("medianMeetingSize":null,"speechSeconds":100.0,"yourSpeechSeconds":50.0,"yourWords":120,)"
      R"("unassignedSeconds":10.0,"yourShare":0.5,"questionsAsked":1,"questionsAnswered":2,)"
      R"("peopleMet":3,"dictationWords":400,"dictationCount":4,"dictationMs":120000,)"
      R"("dictationDays":2,"dictationWordsPerMinute":200.0,"wordsPerDictation":100.0,)"
      R"("matchedShare":0.9},)"
      R"("deltas":{"meetingCount":0.5,"meetingSeconds":null,"yourSharePoints":null,)"
      R"("dictationWords":-1.0,"dictationCount":null,"dictationMs":0.25},)"
      R"("previous":{"meetingCount":0,"meetingSeconds":0.0,"medianMeetingSeconds":null,)"
      R"("medianMeetingSize":null,"speechSeconds":0.0,"yourSpeechSeconds":0.0,"yourWords":0,)"
      R"("unassignedSeconds":0.0,"yourShare":null,"questionsAsked":0,"questionsAnswered":0,)"
      R"("peopleMet":0,"dictationWords":0,"dictationCount":0,"dictationMs":0,"dictationDays":0,)"
      R"("dictationWordsPerMinute":null,"wordsPerDictation":null,"matchedShare":null},)"
      R"("unit":"day","series":[)"
      R"({"key":"2025-03-04","dictationWords":400,"meetingSeconds":3600.0,"meetingCount":2,)"
      R"("yourShare":0.5,"future":false},)"
      R"({"key":"2025-03-05","dictationWords":0,"meetingSeconds":0.0,"meetingCount":0,)"
      R"("yourShare":null,"future":true}],)"
      R"("week":{"counts":[)" +
      zero_day + "," + tuesday + "," + repeated(zero_day, 3) +
      R"(],"busiest":{"weekday":1,"slot":2,"weeks":1,"ofWeeks":1},"outside":1},)"
      R"("circle":{"people":["ann","bob"],"pairs":[{"a":"ann","b":"bob","meetings":1}]},)"
      R"("points":[{"meetingId":"m1","title":null,"startedAt":1000.5,"endedAt":2800.5,)"
      R"("people":2,"yourShare":0.5,"contribution":null}],"pointTotal":2,)"
      R"("distributions":{"lengthDensity":[0.25,)" +
      repeated("0.0", 60) +
      R"(],"length":{"p10":60.0,"p25":120.0,"p50":1800.0,"p75":2400.5,"p90":3000.0},)"
      R"("size":null},)"
      R"("daySeconds":[{"date":"2025-03-04","seconds":3600.0}],"firstDay":"2025-03-01",)"
      R"("scheduled":[{"title":null,"start":3000.0,"end":4800.0}],)"
      R"("dictation":{"apps":[{"app":"","words":400,"count":4,"byPeriod":[400,0]}],)"
      R"("moments":[{"key":"2025-03-04","minute":885,"words":400}],)"
      R"("weeklyPace":[{"week":"2025-03-03","wordsPerMinute":200.0}],)"
      R"("lengthBands":[0,4,0,0,0,0],"wordsByHour":[)" +
      repeated("0", 14) + ",400," + repeated("0", 9) +
      R"(],"currentStreakDays":2},)"
      R"("meetings":{"sizeBands":[0,0,2,0,0,0],"apps":[{"app":null,"count":2}]},)"
      R"("people":[)" +
      person +
      R"(],"firstTimePeople":1,)"
      R"("records":{"busiestDay":{"date":"2025-03-04","seconds":3720.0},)"
      R"("longestMeeting":{"meetingId":null,"title":"T","seconds":1800.0},)"
      R"("longestDictationStreakDays":2,"metMost":)" +
      person + R"(,"mostBackToBack":null},)" + R"("empty":false,"counting":3})";

  const std::string written = insights_snapshot_json(small_snapshot()).dump();
  // Read back with a reader that keeps key order: the text survives unchanged.
  EXPECT_EQ(OrderedJson::parse(written).dump(), expected);
}

// Starts from a default snapshot and sets only the enum values, one record and the empty flag, so
// the nulls checked below come from the defaults.
TEST(InsightsSnapshotJson, AbsentPartsAreNullAndNamesAreTheirTexts) {
  InsightsSnapshot s;
  s.range = InsightsRange::AllTime;
  s.unit = SeriesUnit::Month;
  // The record that the full-text test leaves null, so its object form is covered here.
  s.records.most_back_to_back = BackToBack{3, "2025-03-04"};
  s.empty = true;
  // Keep this const: on a mutable object operator[] adds a missing key as null, so the null checks
  // would pass without the key and the size at the end would change.
  const OrderedJson j = insights_snapshot_json(s);
  EXPECT_EQ(j["range"], "allTime");
  EXPECT_EQ(j["unit"], "month");
  EXPECT_TRUE(j["deltas"].is_null());
  EXPECT_TRUE(j["previous"].is_null());
  EXPECT_TRUE(j["firstDay"].is_null());
  EXPECT_TRUE(j["week"]["busiest"].is_null());
  EXPECT_TRUE(j["records"]["metMost"].is_null());
  EXPECT_EQ(j["records"]["mostBackToBack"].dump(), R"({"meetings":3,"date":"2025-03-04"})");
  EXPECT_EQ(j["empty"], true);
  // Absent parts count as well, because their keys are written with null. A new top-level key has
  // to raise this number.
  EXPECT_EQ(j.size(), 23u);
}

// Takes the label away and makes two reals non-finite; the keys must stay in place with null, and
// the other fields must not change.
TEST(InsightsSnapshotJson, PersonObjectWritesNonFiniteTimesAsNull) {
  InsightPerson p = ann();
  p.label.reset();
  p.seconds_together = std::numeric_limits<double>::infinity();
  p.last_together = std::nan("");
  EXPECT_EQ(insight_person_json(p).dump(),
            R"({"speakerId":"ann","label":null,"color":3,"meetings":2,"secondsTogether":null,)"
            R"("yourShare":0.5,"theirShare":0.25,"lastTogether":null,"firstTime":true})");
}

} // namespace
} // namespace vorma::app::insights
