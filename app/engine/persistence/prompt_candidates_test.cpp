/*
 * Checks the visibility filter, the ranking, the auto-link switch and the re-check of a pick. The
 * filter and ranking cases use rows built in memory, while the PromptCandidates fixture inserts
 * four meetings and runs the whole path from query to ranked list. Lists are compared as id
 * vectors, so the order counts as well as the content.
 */
#include "app/engine/persistence/prompt_candidates.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/settings/settings.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using meetings::Meeting;
using settings::CalendarVisibilitySettings;

Meeting row(std::string id, std::string source, std::optional<std::string> url) {
  Meeting m;
  m.id = std::move(id);
  m.source = std::move(source);
  m.meeting_url = std::move(url);
  m.state = "scheduled";
  return m;
}

std::vector<std::string> ids(const std::vector<Meeting>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(r.id);
  return out;
}

struct FilterCase {
  const char* name;
  bool hide_without_link;
  // No value means no restriction by source, while an empty list shuts out every linked calendar
  // row of the table below.
  std::optional<std::vector<std::string>> sources;
  std::vector<std::string> kept;
};

TEST(FilterCandidatesByPlatform, VisibilityRules) {
  const std::vector<Meeting> rows = {
      row("zoom", "calendar", "https://zoom.us/j/1"),
      row("manual-zoom", "manual", "https://zoom.us/j/2"),
      row("bare", "calendar", std::nullopt),
      row("meet", "calendar", "https://meet.google.com/abc"),
      row("odd", "calendar", "https://example.com/x"),
  };
  // The manual row survives every case, even with a link whose source is not listed. The bare row
  // passes the source lists because it has no link to judge, and only the hide flag removes it.
  // The odd row, whose host matches no listed source, goes as soon as a list is given.
  const FilterCase cases[] = {
      {"no filter", false, std::nullopt, {"zoom", "manual-zoom", "bare", "meet", "odd"}},
      {"hide without link", true, std::nullopt, {"zoom", "manual-zoom", "meet", "odd"}},
      {"sources without zoom",
       false,
       std::vector<std::string>{"meet"},
       {"manual-zoom", "bare", "meet"}},
      {"empty source list", false, std::vector<std::string>{}, {"manual-zoom", "bare"}},
      {"empty list and hidden", true, std::vector<std::string>{}, {"manual-zoom"}},
  };
  for (const auto& c : cases) {
    const CalendarVisibilitySettings visibility{c.hide_without_link, c.sources};
    EXPECT_EQ(ids(filter_candidates_by_platform(rows, visibility)), c.kept) << c.name;
  }
}

Meeting at(std::string id, double start, std::optional<double> end = std::nullopt) {
  Meeting m = row(std::move(id), "manual", std::nullopt);
  m.started_at = start;
  m.ended_at = end;
  return m;
}

// The two row sets pin the window from both sides: a start 240 s ahead stays and one 400 s ahead
// drops out. The long row started 1000 s ago and has 900 s left, so its end time keeps it in.
TEST(RankPromptCandidates, BestFirstThenByDistanceInsideTheWindow) {
  constexpr double kNow = 10'000;
  // In 4 min, 2 min ago, in 1 min: the one in 1 min is best.
  EXPECT_EQ(ids(rank_prompt_candidates(
                {at("in4", kNow + 240), at("ago2", kNow - 120), at("in1", kNow + 60)}, kNow)),
            (std::vector<std::string>{"in1", "ago2", "in4"}));
  // Outside the window rows drop out; equal distances keep their order; a
  // meeting under way is best and leads even though it began long ago.
  EXPECT_EQ(ids(rank_prompt_candidates({at("far", kNow + 400), at("b", kNow + 100),
                                        at("a", kNow - 100), at("long", kNow - 1000, kNow + 900)},
                                       kNow)),
            (std::vector<std::string>{"long", "b", "a"}));
}

class PromptCandidates : public database::testing::LibraryTest {
protected:
  static constexpr double kNow = 1'700'000'000;
  // The base SetUp comes first because exec needs its database. Three rows are scheduled at
  // distances of 60, 200 and 30 s. The fourth starts exactly at kNow but is already in the
  // recording state, and no expected list contains it despite its distance of 0.
  void SetUp() override {
    LibraryTest::SetUp();
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source, meetingUrl) VALUES "
                     "('soon', {0} + 60, 'scheduled', 'calendar', 'https://zoom.us/j/1'), "
                     "('earlier', {0} - 200, 'scheduled', 'manual', NULL), "
                     "('unlinked', {0} + 30, 'scheduled', 'calendar', NULL), "
                     "('recording', {0}, 'recording', 'manual', NULL)",
                     kNow));
  }
  settings::Settings settings_;
};

TEST_F(PromptCandidates, OfferedMeetingsBestFirst) {
  // Under the default settings the calendar row without a link is hidden, while the manual row
  // without one stays.
  EXPECT_EQ(ids(prompt_candidates(pool(), kNow, settings_)),
            (std::vector<std::string>{"soon", "earlier"}));
  // Once shown, the unlinked row leads: 30 s away against 60 s and 200 s.
  settings_.calendar.visibility.hide_without_conferencing_link = false;
  EXPECT_EQ(ids(prompt_candidates(pool(), kNow, settings_)),
            (std::vector<std::string>{"unlinked", "soon", "earlier"}));
  // The visibility filter is still relaxed here, so the empty list comes from this switch alone.
  settings_.auto_link_recordings_to_meetings = false;
  EXPECT_TRUE(prompt_candidates(pool(), kNow, settings_).empty());
}

TEST_F(PromptCandidates, RevalidationAsksAgainExceptForTheViewedMeeting) {
  const auto& visibility = settings_.calendar.visibility;
  EXPECT_TRUE(revalidate_prompt_candidate(pool(), kNow, "soon", visibility, std::nullopt));
  EXPECT_FALSE(revalidate_prompt_candidate(pool(), kNow, "unlinked", visibility, std::nullopt));
  // An hour later the start of this meeting lies 3540 s back, outside the window, and a different
  // viewed meeting does not help it.
  EXPECT_FALSE(revalidate_prompt_candidate(pool(), kNow + 3600, "soon", visibility, "other"));
  // The viewed meeting passes without a query, even one no longer offered.
  EXPECT_TRUE(revalidate_prompt_candidate(pool(), kNow, "recording", visibility, "recording"));
}

TEST_F(PromptCandidates, QueryFailuresOfferNothing) {
  // Has to exist before the calls below, since it is what captures their log lines.
  vorma::testing::LogCapture logs;
  // With the table renamed the query itself fails, which tells the error path apart from a query
  // that finds no rows.
  exec("ALTER TABLE meeting RENAME TO meeting_gone");
  EXPECT_TRUE(prompt_candidates(pool(), kNow, settings_).empty());
  EXPECT_TRUE(logs.contains("Prompt candidate query failed to fetch candidates: "));
  EXPECT_FALSE(revalidate_prompt_candidate(pool(), kNow, "soon", settings_.calendar.visibility,
                                           std::nullopt));
  EXPECT_TRUE(logs.contains("Prompted-candidate revalidation failed to fetch candidates: "));
}

} // namespace
} // namespace vorma::app::engine
