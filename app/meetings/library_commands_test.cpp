/*
 * Checks how far ahead the upcoming list looks, which meetings it shows and what the library's
 * fetch commands answer. Window ends are computed from fixed times under a PinnedZone, because
 * local midnight depends on the process's TZ. The fixture tests insert rows with raw SQL and read
 * them back, UpcomingWindowRange through upcoming_window_range and LibraryCommands through the
 * command functions. Rows have to be in place before the read, and the upcoming command's test
 * also puts its settings store into state_ first.
 */
#include "app/meetings/library_commands.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/clock.h"

namespace vorma::app::meetings {
namespace {

using settings::UpcomingWindow;

// Pins the local time zone for one test and restores the previous one.
class PinnedZone {
public:
  // TZ belongs to the whole process, so two of these must not overlap on different threads. Nested
  // ones unwind in reverse order and restore correctly.
  explicit PinnedZone(const char* zone) {
    // Copied into a string before setenv runs, since the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library reread TZ; localtime_r, for one, need not do that by itself.
    tzset();
  }
  ~PinnedZone() {
    // An empty previous_ means TZ was not set at all, which differs from being set to an empty
    // string, so the variable is removed rather than blanked.
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> previous_;
};

// 2024-03-05 23:00 in Berlin (CET).
constexpr double kBerlinLateEvening = 1709676000;

TEST(UpcomingWindowEnd, DaysPerSetting) {
  EXPECT_EQ(upcoming_window_days(UpcomingWindow::Today), 1);
  EXPECT_EQ(upcoming_window_days(UpcomingWindow::TodayAndTomorrow), 2);
  EXPECT_EQ(upcoming_window_days(UpcomingWindow::ThreeDays), 3);
  EXPECT_EQ(upcoming_window_days(UpcomingWindow::SevenDays), 7);
  // An unset setting counts as seven days.
  EXPECT_EQ(upcoming_window_days(std::nullopt), 7);
}

// Day one is the rest of today, so a window of n days ends n - 1 days after the coming midnight:
// for 7 that is 1709679600 + 6 * 86400 = 1710198000.
TEST(UpcomingWindowEnd, EndsAtLocalMidnight) {
  PinnedZone zone("Europe/Berlin");
  EXPECT_EQ(upcoming_window_end(1, kBerlinLateEvening), 1709679600); // tonight, 00:00 CET
  EXPECT_EQ(upcoming_window_end(7, kBerlinLateEvening), 1710198000); // 2024-03-12 00:00 CET
}

// Adding 2 * 86400 to midnight of the 30th (1711753200) would give 1711926000, which is 01:00 CEST
// and an hour too late.
TEST(UpcomingWindowEnd, ShortDayOfClockChangeEndsAtMidnightNotAfterFullDays) {
  PinnedZone zone("Europe/Berlin");
  // 2024-03-30 12:00 CET; clocks go forward at 02:00 on the 31st, so the
  // second midnight is 2024-04-01 00:00 CEST, 47 hours after midnight of the 30th.
  EXPECT_EQ(upcoming_window_end(2, 1711796400), 1711922400);
}

// The window should end at midnight of the 8th, a time that does not exist there. The result is
// then 24 hours from now, which reads 13:00 on the 8th.
TEST(UpcomingWindowEnd, MissingMidnightFallsBackToWholeDays) {
  PinnedZone zone("America/Santiago");
  // 2024-09-07 12:00 local; the clocks skip 2024-09-08 00:00 to 01:00.
  const double now = 1725724800;
  EXPECT_EQ(upcoming_window_end(1, now), now + 86400);
}

// The fallback to whole days applies when the closing midnight itself is skipped. The three-day
// case crosses the same gap but closes on a real midnight, 59 hours after the starting noon
// instead of 60.
TEST(UpcomingWindowEnd, TheClockChangesOfHavanaAroundMidnight) {
  PinnedZone zone("America/Havana");
  struct Case {
    const char* name;
    double now;
    int days;
    double end;
  };
  const Case cases[] = {
      // 2024-11-02 12:00 CDT; on the 3rd the clocks go from 00:59:59 CDT back
      // to 00:00 CST, so midnight comes twice: the first (04:00 UTC) ends it.
      {"midnight twice", 1730563200, 1, 1730606400},
      // Two days from the same noon: the 4th's midnight is in CST alone.
      {"after the fold", 1730563200, 2, 1730696400},
      // 2024-03-09 12:00 CST; the 10th's midnight is skipped (23:59:59 to 01:00).
      {"midnight skipped", 1710003600, 1, 1710003600 + 86400.0},
      // The 12th's midnight exists: the short day just counts as it is.
      {"past the gap", 1710003600, 3, 1710216000},
      // 2024-06-01 23:59 CDT: one minute to go.
      {"a minute before midnight", 1717300740, 1, 1717300800},
  };
  for (const auto& c : cases)
    EXPECT_EQ(upcoming_window_end(c.days, c.now), c.end) << c.name;
}

Meeting meeting_with(std::string id, std::string source, std::optional<std::string> url) {
  Meeting m;
  m.id = std::move(id);
  m.source = std::move(source);
  m.meeting_url = std::move(url);
  return m;
}

// Manual meetings survive each case. The two settings act separately on calendar meetings: the
// flag drops those without a link, the source list drops links of platforms it does not name, an
// unrecognised one included. So {false, {"meet"}} keeps cal-bare but loses cal-zoom and
// cal-unknown.
TEST(FilterCandidatesByPlatform, KeepsPerVisibility) {
  const std::vector<Meeting> all = {
      meeting_with("manual-bare", "manual", std::nullopt),
      meeting_with("cal-bare", "calendar", std::nullopt),
      meeting_with("cal-zoom", "calendar", "https://us02web.zoom.us/j/1"),
      meeting_with("cal-meet", "calendar", "https://meet.google.com/abc-defg-hij"),
      meeting_with("cal-unknown", "calendar", "https://other.example/3"),
  };
  struct Case {
    bool hide;
    // nullopt applies no platform filter, while an empty list admits no platform.
    std::optional<std::vector<std::string>> sources;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {false, std::nullopt, {"manual-bare", "cal-bare", "cal-zoom", "cal-meet", "cal-unknown"}},
      {true, std::nullopt, {"manual-bare", "cal-zoom", "cal-meet", "cal-unknown"}},
      {true, std::vector<std::string>{"zoom"}, {"manual-bare", "cal-zoom"}},
      {false, std::vector<std::string>{"meet"}, {"manual-bare", "cal-bare", "cal-meet"}},
      {true, std::vector<std::string>{}, {"manual-bare"}},
  };
  for (const auto& c : cases) {
    settings::CalendarVisibilitySettings vis;
    vis.hide_without_conferencing_link = c.hide;
    vis.conferencing_sources = c.sources;
    std::vector<std::string> kept;
    for (const auto& m : filter_candidates_by_platform(all, vis))
      kept.push_back(m.id);
    EXPECT_EQ(kept, c.kept) << "hide=" << c.hide << " sources=" << c.sources.has_value();
  }
}

class UpcomingWindowRange : public database::testing::LibraryTest {
protected:
  // The values are pasted into the SQL text, so an id or url holding a single quote would break
  // the statement. An empty url is stored as NULL.
  void scheduled(const std::string& id, double at, const std::string& source,
                 const std::string& url = "") {
    exec("INSERT INTO meeting (id, title, startedAt, state, source, meetingUrl) VALUES ('" + id +
         "', 't', " + std::to_string(at) + ", 'scheduled', '" + source + "', " +
         (url.empty() ? std::string("NULL") : "'" + url + "'") + ")");
  }
  std::vector<std::string> ids(const settings::CalendarSettings& calendar, double now) {
    auto rows = upcoming_window_range(pool(), calendar, now);
    // A failed read is reported here and gives an empty list, so the caller's comparison still
    // runs. The message is evaluated only on failure, when there is an error to read.
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> out;
    if (rows)
      for (const auto& m : *rows)
        out.push_back(m.id);
    return out;
  }
};

TEST_F(UpcomingWindowRange, TodayAtElevenListsFromHalfPastTenToMidnight) {
  PinnedZone zone("Europe/Berlin");
  const double now = kBerlinLateEvening;
  // Midnight is now + 3600, so the row at 3500 falls inside and the one at 3700 outside. The rows
  // at -1900 and -1700 bracket the lower edge, half an hour before now.
  scheduled("too-early", now - 1900, "manual");
  scheduled("just-started", now - 1700, "manual");
  scheduled("before-midnight", now + 3500, "manual");
  scheduled("after-midnight", now + 3700, "manual");
  scheduled("cal-without-link", now + 60, "calendar");
  // Left at its defaults, the visibility hides calendar meetings that have no link.
  settings::CalendarSettings calendar;
  calendar.upcoming_window = UpcomingWindow::Today;
  EXPECT_EQ(ids(calendar, now), (std::vector<std::string>{"just-started", "before-midnight"}));

  // Once shown, the calendar row takes its place by start time: now + 60 lies between the other
  // two.
  calendar.visibility.hide_without_conferencing_link = false;
  EXPECT_EQ(ids(calendar, now),
            (std::vector<std::string>{"just-started", "cal-without-link", "before-midnight"}));
}

TEST_F(UpcomingWindowRange, SevenDaysReachesMidnightAfterTheSixthDay) {
  PinnedZone zone("Europe/Berlin");
  const double now = kBerlinLateEvening;
  // One row on each side of the window's end, a minute away from it.
  scheduled("sixth-day", 1710198000 - 60, "manual");
  scheduled("seventh-day", 1710198000 + 60, "manual");
  settings::CalendarSettings calendar;
  calendar.upcoming_window = UpcomingWindow::SevenDays;
  EXPECT_EQ(ids(calendar, now), (std::vector<std::string>{"sixth-day"}));
  // The fallback to seven days has to hold through the query too, not just in
  // upcoming_window_days.
  calendar.upcoming_window = std::nullopt;
  EXPECT_EQ(ids(calendar, now), (std::vector<std::string>{"sixth-day"}));
}

class LibraryCommands : public commands::testing::LibraryCommandTest {
protected:
  void add(const std::string& id, double started_at, const std::string& state,
           const std::string& kind, const std::string& source = "manual") {
    exec("INSERT INTO meeting (id, title, startedAt, state, source, contentKind) VALUES ('" + id +
         "', 't', " + std::to_string(started_at) + ", '" + state + "', '" + source + "', '" + kind +
         "')");
  }

  static std::vector<std::string> ids_of(const OrderedJson& list) {
    std::vector<std::string> out;
    for (const auto& m : list)
      out.push_back(m["id"].get<std::string>());
    return out;
  }
};

// Two rows must stay out, each for its own reason: "imp" is an import and "sched" has not been
// recorded yet.
TEST_F(LibraryCommands, FetchMeetingsListsRecordedMeetingsNewestFirst) {
  add("old", 100, "ended", "meeting");
  add("new", 200, "ended", "meeting");
  add("imp", 300, "ended", "import", "imported");
  add("sched", 400, "scheduled", "meeting");
  auto answer = call("db_fetch_meetings", Json::object(), db_fetch_meetings_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"new", "old"}));
  // contains() also accepts a null value; what counts is that the key is present.
  EXPECT_TRUE((*answer)[0].contains("unassignedMinutes"));
  // A read changes nothing, so no event may go out.
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(LibraryCommands, FetchImportsListsImportsAndAnswersEmptyArray) {
  auto none = call("db_fetch_imports", Json::object(), db_fetch_imports_command);
  ASSERT_TRUE(none) << none.error().message;
  // An empty library answers an empty array, not null.
  EXPECT_EQ(none->dump(), "[]");

  add("m", 100, "ended", "meeting");
  add("i1", 200, "ended", "import", "imported");
  // An import that has not ended is listed as well, and its later start puts it first.
  add("i2", 300, "recording", "import", "imported");
  auto answer = call("db_fetch_imports", Json::object(), db_fetch_imports_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"i2", "i1"}));
  // Imports carry the plain meeting keys, without unassignedMinutes.
  EXPECT_EQ((*answer)[0].size(), 26u);
}

TEST_F(LibraryCommands, FetchMeetingAnswersTheMeetingOrNull) {
  add("m1", 100, "ended", "meeting");
  auto found = call("db_fetch_meeting", Json{{"id", "m1"}}, db_fetch_meeting_command);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["id"], "m1");
  EXPECT_EQ(found->size(), 26u);

  // An unknown id is a successful answer of null, whereas a missing or non-string id below is an
  // error.
  auto missing = call("db_fetch_meeting", Json{{"id", "nope"}}, db_fetch_meeting_command);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_TRUE(missing->is_null());

  EXPECT_FALSE(call("db_fetch_meeting", Json::object(), db_fetch_meeting_command));
  EXPECT_FALSE(call("db_fetch_meeting", Json{{"id", 7}}, db_fetch_meeting_command));
}

TEST_F(LibraryCommands, FetchUpcomingUsesTheSettingsVisibility) {
  settings::Settings first;
  // Seven days keep the result independent of the time of day: under Today, a row ten minutes
  // ahead would drop out during the last ten minutes before midnight.
  first.calendar.upcoming_window = UpcomingWindow::SevenDays;
  first.calendar.visibility.hide_without_conferencing_link = true;
  state_->settings =
      std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", std::move(first));
  // The command takes no time argument, so the rows are placed around the real clock, with minutes
  // to spare.
  const double now = now_seconds();
  // "cal" starts soonest but has no link, and "past" lies two hours back, beyond the half hour of
  // grace.
  exec("INSERT INTO meeting (id, title, startedAt, state, source) VALUES ('manual', 't', " +
       std::to_string(now + 600) + ", 'scheduled', 'manual'), ('cal', 't', " +
       std::to_string(now + 300) + ", 'scheduled', 'calendar'), ('past', 't', " +
       std::to_string(now - 7200) + ", 'scheduled', 'manual')");
  auto answer =
      call("db_fetch_upcoming_meetings", Json::object(), db_fetch_upcoming_meetings_command);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(ids_of(*answer), (std::vector<std::string>{"manual"}));
}

} // namespace
} // namespace vorma::app::meetings
