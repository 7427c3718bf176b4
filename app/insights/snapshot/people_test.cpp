/*
 * Feeds hand-made meeting rows to build_people and build_circle and checks who counts as met, how
 * time and shares add up, how people are sorted and which pairs enter the circle. people_of hands
 * the rows over as pointers together with one fixed period. The circle tests then pass the sorted
 * people on to build_circle with the same meetings, because the circle takes the first ten as they
 * come.
 */
#include "app/insights/snapshot/people.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using namespace testing;

// The start is included and the end is not, so first meetings at 1000 and at 100000 fall on
// different sides in the first-time test.
const Period kPeriod{1000, 100000};

// Without `first` nobody has a known first meeting, so nobody counts as met for the first time.
PeopleFigures people_of(const std::vector<InsightMeetingRow>& meetings,
                        const FirstMeetings& first = {}) {
  return build_people(refs(meetings), first, kPeriod);
}

// Keeps the order of `people`, so a comparison checks the sorting as well as who is in the list.
std::vector<std::string> ids(const std::vector<InsightPerson>& people) {
  std::vector<std::string> out;
  for (const InsightPerson& p : people)
    out.push_back(p.speaker_id);
  return out;
}

TEST(InsightPeople, OnlyKnownOthersInMeetingsTheUserSpokeIn) {
  InsightSpeakerRow gone = person("gone", 10);
  // rows.cpp sets this to false when no speaker row exists for the id; such a speaker is left out
  // even from a meeting the user spoke in.
  gone.known = false;
  const std::vector<InsightMeetingRow> meetings = {
      // The user's voice was never matched here: nobody counts as met.
      meeting("a", 1000, 4000,
              {person("p1"), person("p2"), person("p3"), person("p4"), person("p5")}),
      meeting("b", 5000, 5600, {you(10), person("ann", 5), gone}),
  };
  const PeopleFigures figures = people_of(meetings);
  EXPECT_EQ(ids(figures.people), std::vector<std::string>{"ann"});
  // ann has nobody to pair with, and the five of meeting "a" form no pairs because the user did
  // not speak there.
  EXPECT_EQ(build_circle(refs(meetings), figures.people).pairs.size(), 0u);
}

TEST(InsightPeople, SumsAndShares) {
  InsightMeetingRow half_hour = meeting("a", 2000, 3800, {you(600), person("ann", 300)});
  // The shares divide by this speech and not by the 1800 seconds the meeting lasted: 600 / 1200 =
  // 0.5 and 300 / 1200 = 0.25.
  half_hour.speech_seconds = 1200;
  InsightMeetingRow later = meeting("b", 9000, 9600, {you(0), person("ann", 0)});
  // Index 1 is ann. Her label and colour differ between the meetings so that the test can tell
  // which one wins.
  later.speakers[1].label = std::nullopt;
  later.speakers[1].color = 7;
  const PeopleFigures figures = people_of({half_hour, later});
  ASSERT_EQ(figures.people.size(), 1u);
  const InsightPerson& ann = figures.people[0];
  EXPECT_EQ(ann.meetings, 2);
  // 1800 seconds of the first meeting plus 600 of the second, whoever was talking.
  EXPECT_EQ(ann.seconds_together, 2400);
  EXPECT_DOUBLE_EQ(ann.your_share, 0.5);
  EXPECT_DOUBLE_EQ(ann.their_share, 0.25);
  EXPECT_EQ(ann.last_together, 9000);
  EXPECT_EQ(ann.label, std::nullopt); // as last seen
  EXPECT_EQ(ann.color, 7);

  // Without stored speech the shares are 0, not null.
  const PeopleFigures silent = people_of({meeting("c", 2000, 2600, {you(0), person("bob", 0)})});
  EXPECT_EQ(silent.people[0].your_share, 0);
  EXPECT_EQ(silent.people[0].their_share, 0);
}

TEST(InsightPeople, SortedByTimeTogetherThenId) {
  const PeopleFigures figures = people_of({
      meeting("a", 2000, 2600, {you(1), person("zed"), person("bob")}),
      meeting("b", 3000, 6000, {you(1), person("cat")}),
      meeting("c", 7000, 7600, {you(1), person("amy")}),
  });
  // cat has 3000 seconds; the others tie at 600 and fall back to the id, although zed is listed
  // before bob.
  EXPECT_EQ(ids(figures.people), (std::vector<std::string>{"cat", "amy", "bob", "zed"}));
}

TEST(InsightPeople, FirstTimeOnlyWhenTheFirstMeetingIsInsideThePeriod) {
  struct Case {
    std::optional<double> first_meeting;
    bool first_time;
  };
  // Just before the start, on it, well inside, on the excluded end, and no entry at all.
  const Case cases[] = {
      {999, false}, {1000, true}, {50000, true}, {100000, false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    FirstMeetings first;
    if (c.first_meeting) first["ann"] = *c.first_meeting;
    const PeopleFigures figures =
        people_of({meeting("a", 2000, 2600, {you(1), person("ann")})}, first);
    EXPECT_EQ(figures.people[0].first_time, c.first_time) << c.first_meeting.value_or(-1);
    EXPECT_EQ(figures.first_time_people, c.first_time ? 1 : 0);
  }
}

TEST(InsightCircle, TheTenMetMostAndThePairsAmongThem) {
  // p00 has the most time together, p11 the least.
  std::vector<InsightMeetingRow> meetings;
  for (int i = 0; i < 12; ++i) {
    const std::string id = fmt::format("p{:02}", i);
    // Meeting i lasts 900 - 10 * i seconds, so p09 has 810 and p10 has 800. The joint meeting
    // below adds one second, which leaves p10 at 801 and still outside the ten.
    meetings.push_back(
        meeting(id, 2000 + i * 1000, 2000 + i * 1000 + 900 - i * 10, {you(1), person(id)}));
  }
  // One meeting of p00, p01, p02 and the two left out.
  meetings.push_back(
      meeting("all", 20000, 20001,
              {you(1), person("p11"), person("p02"), person("p00"), person("p10"), person("p01")}));
  const PeopleFigures figures = people_of(meetings);
  const Circle circle = build_circle(refs(meetings), figures.people);
  ASSERT_EQ(circle.people.size(), 10u);
  EXPECT_EQ(circle.people.front(), "p00");
  EXPECT_EQ(circle.people.back(), "p09");
  // Five people besides the user would make ten pairs; without p10 and p11 three people remain,
  // and so three pairs.
  ASSERT_EQ(circle.pairs.size(), 3u);
  const std::pair<std::string, std::string> expected[] = {
      {"p00", "p01"}, {"p00", "p02"}, {"p01", "p02"}};
  // Each pair met once, so the count decides nothing and the order is by a, then b, though the
  // meeting lists p02 before p00.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(circle.pairs[i].a, expected[i].first);
    EXPECT_EQ(circle.pairs[i].b, expected[i].second);
    EXPECT_EQ(circle.pairs[i].meetings, 1);
  }
}

TEST(InsightCircle, NoPeopleNoCircle) {
  // The user alone: the user is never one of the people met.
  const std::vector<InsightMeetingRow> meetings = {meeting("a", 2000, 2600, {you(5)})};
  const PeopleFigures figures = people_of(meetings);
  EXPECT_TRUE(figures.people.empty());
  EXPECT_EQ(figures.first_time_people, 0);
  const Circle circle = build_circle(refs(meetings), figures.people);
  EXPECT_TRUE(circle.people.empty());
  EXPECT_TRUE(circle.pairs.empty());
}

} // namespace
} // namespace vorma::app::insights
