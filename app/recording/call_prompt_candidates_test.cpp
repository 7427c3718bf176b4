/*
 * Runs the candidate search on a library database filled with meetings around a fixed time and
 * compares each answer as one short string. The case table pairs Zoom, Teams and browser calls
 * with meetings, so the start window, platform fit, opt-out and order are tested through the same
 * path. A separate test makes the meeting table unreadable.
 */
#include "app/recording/call_prompt_candidates.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "app/database/testing/library_fixture.h"
#include "app/recording/mic_users.h"
#include "app/settings/settings_calendar.h"

namespace vorma::app::recording {
namespace {

// In seconds, and fixed so that the offsets alone decide the window: 60, -60, 120 and -120 fall
// inside it, 1200 outside.
constexpr double kNow = 1'700'000'000;

// "withheld", "ad hoc", or the candidates as "id:title" joined by ", ".
std::string described(const CallCandidates& found) {
  if (std::holds_alternative<CandidatesWithheld>(found)) return "withheld";
  if (std::holds_alternative<CandidatesAdHoc>(found)) return "ad hoc";
  std::string out = "[";
  for (const auto& candidate : std::get<std::vector<CallCandidate>>(found)) {
    // The opening bracket is already one character, so a longer string means a candidate came
    // before and a comma is due. An empty list gives "[]".
    if (out.size() > 1) out += ", ";
    out += candidate.meeting_id + ":" + candidate.title;
  }
  return out + "]";
}

// A scheduled calendar meeting starting `from_now` seconds from now.
std::string scheduled(std::string_view id, std::string_view title, double from_now,
                      std::string_view url, bool opted_out = false) {
  // The values follow the column order of the INSERT below. An empty title or link becomes NULL
  // rather than an empty string, so the search meets a missing title. Text goes in unescaped and
  // must hold no single quote.
  return fmt::format("('{}', {}, {}, NULL, 'scheduled', 'calendar', {}, {})", id,
                     title.empty() ? "NULL" : fmt::format("'{}'", title), kNow + from_now,
                     url.empty() ? "NULL" : fmt::format("'{}'", url), opted_out ? 1 : 0);
}

const AppSummary kZoomCall{"Zoom", {"zoom"}, false};
const AppSummary kTeamsCall{"Microsoft Teams", {"teams"}, false};
// Names no platform; the true flag turns the platform check off, so the call fits a Zoom meeting
// as well.
const AppSummary kBrowserCall{"Google Chrome", {}, true};
constexpr std::string_view kZoomUrl = "https://acme.zoom.us/j/1";

class CallCandidatesSearch : public database::testing::LibraryTest {};

TEST_F(CallCandidatesSearch, FollowsTheMeetingsOnAndTheCallsApps) {
  // In the three-meeting case the room's link belongs to no known platform, so it fits the Zoom
  // call. It comes first at -120, Zoom follows at 120, and the Teams meeting at 30 is dropped.
  const struct {
    const char* name;
    std::vector<std::string> rows;
    AppSummary call;
    std::string found;
  } cases[] = {
      {"nothing under way or near",
       {scheduled("later", "Later", 1200, kZoomUrl)},
       kZoomCall,
       "ad hoc"},
      {"the Zoom meeting of a Zoom call",
       {scheduled("zoom", "Design sync", 60, kZoomUrl)},
       kZoomCall,
       "[zoom:Design sync]"},
      {"an untitled meeting",
       {scheduled("zoom", "", -60, kZoomUrl)},
       kZoomCall,
       "[zoom:Scheduled meeting]"},
      {"a Teams call while only a Zoom meeting is on",
       {scheduled("zoom", "Design sync", 60, kZoomUrl)},
       kTeamsCall,
       "[]"},
      {"a browser could be in any meeting",
       {scheduled("zoom", "Design sync", 60, kZoomUrl)},
       kBrowserCall,
       "[zoom:Design sync]"},
      {"earliest first, a meeting without a link fits every call",
       {scheduled("zoom", "Design sync", 120, kZoomUrl),
        scheduled("room", "Standup", -120, "https://example.com/room"),
        scheduled("teams", "Review", 30, "https://teams.microsoft.com/l/meetup-join/1")},
       kZoomCall,
       "[room:Standup, zoom:Design sync]"},
      {"an opted-out meeting the call could be",
       {scheduled("zoom", "Design sync", 60, kZoomUrl, /*opted_out=*/true)},
       kZoomCall,
       "withheld"},
      {"an opted-out meeting of another app's platform",
       {scheduled("zoom", "Design sync", 60, kZoomUrl, /*opted_out=*/true)},
       kTeamsCall,
       "[]"},
  };
  settings::CalendarVisibilitySettings visibility;
  // With this filter off, a meeting is not hidden for lacking a conferencing link, so the results
  // turn on window, platform and opt-out.
  visibility.hide_without_conferencing_link = false;
  for (const auto& c : cases) {
    // The cases share one database and reuse ids such as "zoom"; a row left behind would leak into
    // the next case.
    exec("DELETE FROM meeting");
    std::string values;
    for (const auto& row : c.rows)
      values += (values.empty() ? "" : ", ") + row;
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, meetingUrl, "
         "skipAutoRecord) VALUES " +
         values);
    EXPECT_EQ(described(find_call_candidates(pool(), kNow, c.call, visibility)), c.found) << c.name;
  }
}

TEST_F(CallCandidatesSearch, AMeetingListThatCannotBeReadWithholdsThePrompt) {
  // Makes reading the meetings fail, which the search must tell apart from finding none:
  // "withheld", not "ad hoc".
  exec("ALTER TABLE meeting RENAME TO meeting_gone");
  EXPECT_EQ(described(find_call_candidates(pool(), kNow, kZoomCall, {})), "withheld");
}

} // namespace
} // namespace vorma::app::recording
