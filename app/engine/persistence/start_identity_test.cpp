#include "app/engine/persistence/start_identity.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/recording/known_call_apps.h"
#include "app/settings/settings_calendar.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using meetings::Meeting;

Meeting row(std::string id, double start, std::optional<double> end = std::nullopt) {
  Meeting m;
  m.id = std::move(id);
  m.started_at = start;
  m.ended_at = end;
  m.state = "scheduled";
  m.source = "calendar";
  return m;
}

constexpr double kTen = 36000; // 10:00 as seconds of the day

struct ChooseCase {
  const char* name;
  std::vector<Meeting> rows;
  double now;
  std::optional<std::string> chosen;
};

TEST(ChoosePromotionCandidate, TimeRules) {
  const ChooseCase cases[] = {
      // 10:00–11:00: under way at 10:57, not in its last 120 s (10:58:30), and
      // then too far from its start to count as near.
      {"under way", {row("a", kTen, kTen + 3600)}, kTen + 57 * 60, "a"},
      {"last two minutes", {row("a", kTen, kTen + 3600)}, kTen + 58 * 60 + 30, std::nullopt},
      // 09:00–12:00 with another meeting at 09:43: at 09:40 the old one yields.
      {"stale yields to upcoming",
       {row("long", kTen - 3600, kTen + 7200), row("next", kTen - 17 * 60)},
       kTen - 20 * 60,
       "next"},
      {"recent stays",
       {row("long", kTen - 3600, kTen + 7200), row("next", kTen - 17 * 60)},
       kTen - 40 * 60,
       "long"},
      {"stale without upcoming", {row("long", kTen - 3600, kTen + 7200)}, kTen - 20 * 60, "long"},
      // Equally near: the one about to start wins, whatever the order.
      {"near tie", {row("before", kTen - 60), row("after", kTen + 60)}, kTen, "after"},
      {"near tie reversed", {row("after", kTen + 60), row("before", kTen - 60)}, kTen, "after"},
      {"earlier one under way",
       {row("before", kTen - 60, kTen + 600), row("after", kTen + 60)},
       kTen,
       "before"},
      {"nearest", {row("far", kTen + 290), row("close", kTen - 100)}, kTen, "close"},
      {"latest start under way",
       {row("old", kTen - 900, kTen + 3600), row("new", kTen - 600, kTen + 3600)},
       kTen,
       "new"},
      {"nothing within 300 s",
       {row("early", kTen - 301), row("late", kTen + 301)},
       kTen,
       std::nullopt},
      {"no rows", {}, kTen, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_promotion_candidate(c.rows, c.now), c.chosen) << c.name;
}

TEST(MeetingPlatforms, UrlAndKnownListedProvidersSortedAndDistinct) {
  Meeting m = row("a", 0);
  m.meeting_url = "https://acme.zoom.us/j/1";
  m.conferencing_providers = " teams ,zoom,Meet,skype,,webex";
  EXPECT_EQ(meeting_platforms(m), (std::vector<std::string>{"teams", "webex", "zoom"}));
  m.meeting_url = "https://example.com/call";
  m.conferencing_providers.reset();
  EXPECT_TRUE(meeting_platforms(m).empty());
}

AppSet bits(std::initializer_list<unsigned> indexes) {
  AppSet mask = 0;
  for (auto i : indexes)
    mask |= AppSet{1} << i;
  return mask;
}

constexpr AppIndex kZoom = 0, kTeams = 1, kChrome = 4, kFirefox = 6;

struct LinkCase {
  const char* name;
  AppHint hint;
  AppSet mic_users;
  bool auto_stop;
  CallLink::State state;
  AppIndex app; // bound only
  AppSet apps;
};

TEST(ComputeCallLink, Cases) {
  recording::CallAppCatalogue apps;
  // Firefox ignored; every other built-in app enabled.
  apps.ignored_builtin = AppSet{1} << *recording::known_app_index("firefox");
  const AppSet enabled = recording::enabled_app_mask(apps);
  const AppSet browsers = recording::browser_app_mask(apps, enabled);
  using S = CallLink::State;
  using P = std::vector<std::string>;
  const LinkCase cases[] = {
      {"auto stop off", AppIndex{kZoom}, bits({kZoom}), false, S::None, 0, 0},
      {"no hint", std::monostate{}, bits({kZoom}), true, S::None, 0, 0},
      {"app on mic", AppIndex{kZoom}, bits({kZoom}), true, S::Bound, kZoom, bits({kZoom})},
      {"app not yet on mic", AppIndex{kTeams}, bits({kZoom}), true, S::Waiting, 0, bits({kTeams})},
      // An ignored app named outright still counts.
      {"ignored app hint", AppIndex{kFirefox}, bits({kFirefox}), true, S::Bound, kFirefox,
       bits({kFirefox})},
      {"zoom meeting, zoom on mic", P{"zoom"}, bits({kZoom, kChrome}), true, S::Bound, kZoom,
       bits({kZoom})},
      // Zoom has its own app: a browser on the mic does not bind.
      {"zoom meeting, browser on mic", P{"zoom"}, bits({kChrome}), true, S::Waiting, 0,
       bits({kZoom}) | browsers},
      {"zoom meeting, nothing on mic", P{"zoom"}, 0, true, S::Waiting, 0, bits({kZoom}) | browsers},
      // No native app for meet: the browser on the mic binds.
      {"meet meeting, browser on mic", P{"meet"}, bits({kChrome}), true, S::Bound, kChrome, 0},
      {"meet meeting, ignored browser on mic", P{"meet"}, bits({kFirefox}), true, S::Waiting, 0,
       browsers},
      {"zoom or meet, browser on mic", P{"meet", "zoom"}, bits({kChrome}), true, S::Bound, kChrome,
       bits({kZoom})},
      {"no platforms, browser on mic", P{}, bits({kChrome, kZoom}), true, S::Bound, kChrome, 0},
      {"no platforms, nothing on mic", P{}, bits({kZoom}), true, S::Waiting, 0, browsers},
  };
  for (const auto& c : cases) {
    const CallLink link =
        compute_call_link(apps, enabled, StartOrigin::UserJoin, c.hint, c.mic_users, c.auto_stop);
    EXPECT_EQ(link.state, c.state) << c.name;
    EXPECT_EQ(link.apps, c.apps) << c.name;
    EXPECT_EQ(link.origin, StartOrigin::UserJoin) << c.name;
    EXPECT_EQ(link.mic_users_at_start, c.mic_users) << c.name;
    if (c.state == S::Bound) {
      EXPECT_EQ(link.app, c.app) << c.name;
      EXPECT_TRUE(link.present) << c.name;
    }
  }
}

TEST(ComputeCallLink, BestOfSeveralIsTheDedicatedAppThenTheSmallerName) {
  const recording::CallAppCatalogue apps;
  const AppSet enabled = recording::enabled_app_mask(apps);
  const auto link =
      compute_call_link(apps, enabled, StartOrigin::User, std::vector<std::string>{"teams", "zoom"},
                        bits({kZoom, kTeams, kChrome}), true);
  EXPECT_EQ(link.app, kTeams); // "Microsoft Teams" < "Zoom"
  const auto browser =
      compute_call_link(apps, enabled, StartOrigin::User, std::vector<std::string>{},
                        bits({kChrome, kFirefox}), true);
  EXPECT_EQ(browser.app, kChrome);
}

class ResolveIdentity : public database::testing::LibraryTest {
protected:
  static constexpr double kNow = 1'700'000'000;

  void SetUp() override {
    LibraryTest::SetUp();
    // zoom-call: a calendar Zoom meeting starting in 1 min; plain: a manual
    // meeting 4 min ago; far: 20 min ahead, outside the window.
    exec(fmt::format(
        "INSERT INTO meeting (id, startedAt, endedAt, state, source, meetingUrl) VALUES "
        "('zoom-call', {0} + 60, NULL, 'scheduled', 'calendar', 'https://zoom.us/j/1'), "
        "('plain', {0} - 240, NULL, 'scheduled', 'manual', NULL), "
        "('far', {0} + 1200, NULL, 'scheduled', 'manual', NULL)",
        kNow));
  }

  settings::CalendarVisibilitySettings visibility_; // hides calendar rows without a link
  testing::LogCapture logs_;
};

TEST_F(ResolveIdentity, PicksTheScheduledMeetingAndNamesItsLink) {
  IdentityRequest request;
  const auto identity = resolve_identity_auto(pool(), kNow, request, visibility_);
  EXPECT_EQ(identity.kind, MeetingIdentity::Kind::Scheduled);
  EXPECT_EQ(identity.meeting_id, "zoom-call");
  EXPECT_EQ(identity.source, "manual");
  EXPECT_TRUE(logs_.contains(
      "Resolved meeting identity: scheduled zoom-call bound=yes link=zoom mic=unrestricted"));
}

TEST_F(ResolveIdentity, MicRuleDropsMeetingsOfOtherPlatforms) {
  IdentityRequest request;
  request.mic_rule_label = "teams";
  request.mic_rule_platforms = {"teams"};
  request.mic_check_off = false;
  request.source = "auto";
  request.detected_app = "Microsoft Teams";
  const auto identity = resolve_identity_auto(pool(), kNow, request, visibility_);
  // The Zoom meeting is dropped; the manual one has no platforms and is kept.
  EXPECT_EQ(identity.meeting_id, "plain");
  EXPECT_EQ(identity.detected_app, "Microsoft Teams");
  EXPECT_TRUE(logs_.contains(
      "Resolved meeting identity: scheduled zoom-call bound=no reason=mic link=zoom mic=teams"));
  EXPECT_TRUE(
      logs_.contains("Resolved meeting identity: scheduled plain bound=yes link=none mic=teams"));
}

TEST_F(ResolveIdentity, LinkWithoutKnownProviderIsUnrecognised) {
  exec("UPDATE meeting SET meetingUrl = 'https://example.com/x' WHERE id = 'plain'");
  exec("DELETE FROM meeting WHERE id = 'zoom-call'");
  resolve_identity_auto(pool(), kNow, {}, visibility_);
  EXPECT_TRUE(logs_.contains("scheduled plain bound=yes link=unrecognised"));
}

TEST_F(ResolveIdentity, NothingNearOrAFailedQueryGivesAFreshRow) {
  const auto later = resolve_identity_auto(pool(), kNow + 5000, {}, visibility_);
  EXPECT_EQ(later.kind, MeetingIdentity::Kind::Fresh);
  EXPECT_TRUE(is_uuid_v4(later.meeting_id));
  EXPECT_TRUE(logs_.contains(
      fmt::format("Resolved meeting identity: fresh manual row {} bound=no mic=unrestricted",
                  later.meeting_id)));

  exec("ALTER TABLE meeting RENAME TO meeting_gone");
  const auto failed = resolve_identity_auto(pool(), kNow, {}, visibility_);
  EXPECT_EQ(failed.kind, MeetingIdentity::Kind::Fresh);
  EXPECT_TRUE(logs_.contains("Failed to fetch promotion candidates: "));
}

TEST(ResolveMeetingIdentity, ExplicitRequestsNeedNoQuery) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime); // no state registered
  testing::LogCapture logs;

  IdentityRequest explicit_request;
  explicit_request.detected_app = "Zoom";
  explicit_request.explicit_scheduled_id = "m-1";
  explicit_request.fresh = true; // the named meeting wins
  const auto scheduled = resolve_meeting_identity(app, explicit_request);
  EXPECT_EQ(scheduled,
            (MeetingIdentity{MeetingIdentity::Kind::Scheduled, "m-1", "manual", "Zoom"}));
  EXPECT_TRUE(logs.contains("Resolved meeting identity: explicit join on scheduled meeting m-1"));

  IdentityRequest fresh_request;
  fresh_request.fresh = true;
  const auto fresh = resolve_meeting_identity(app, fresh_request);
  EXPECT_EQ(fresh.kind, MeetingIdentity::Kind::Fresh);
  EXPECT_TRUE(is_uuid_v4(fresh.meeting_id));
  EXPECT_TRUE(logs.contains(
      fmt::format("Resolved meeting identity: explicit fresh manual row {}", fresh.meeting_id)));

  // Without the application state an automatic start gets a fresh row.
  EXPECT_EQ(resolve_meeting_identity(app, IdentityRequest{}).kind, MeetingIdentity::Kind::Fresh);
}

} // namespace
} // namespace vorma::app::engine
