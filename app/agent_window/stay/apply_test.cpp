/*
 * Runs apply_presence_reason against a fake host that keeps its state in memory, with the real
 * decision code in between. Each test sets the state, applies reasons at chosen times and compares
 * the ordered list of host calls. The fake writes changes back into the state, so a later reason
 * in the same test sees what earlier ones left behind.
 */
#include "app/agent_window/stay/apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;

// A fixed moment 50 years of 365 days after the clock's zero point, so results do not depend on
// the real time.
const WallTime kBoot = WallTime{} + std::chrono::hours(24 * 365 * 50);

class FakePresenceHost final : public PresenceHost {
public:
  PresenceSnapshot snapshot() override { return state; }
  void clear_put_away() override {
    calls.push_back("clear_put_away");
    state.put_away = false;
  }
  // This setter and the next change the state without recording a call. An empty call list
  // therefore does not mean that nothing was stored.
  void store_last_activity(std::optional<WallTime> at) override { state.last_activity = at; }
  void set_held_only_by_upcoming(bool held) override { state.upcoming_only = held; }
  void show_ear() override {
    calls.push_back("show_ear");
    state.visible = true;
  }
  void switch_off() override {
    calls.push_back("switch_off");
    state.visible = false;
  }
  bool let_ear_leave() override {
    calls.push_back("let_ear_leave");
    // Stands for something that took hold of the ear after the decision: the ear stays visible and
    // the caller is told that it did not leave.
    if (holds) return false;
    state.visible = false;
    return true;
  }
  void warm_current_assistant() override { calls.push_back("warm"); }
  void refresh_tray_menu() override { calls.push_back("menu"); }
  bool left_notice_shown() override { return notice_shown; }
  void notify_ear_left() override { calls.push_back("notify_ear_left"); }

  // One reason at `now`; the calls it made.
  std::vector<std::string> apply(PresenceReason reason, WallTime now) {
    // Starts each reason with an empty list, so an expectation covers that reason alone.
    calls.clear();
    apply_presence_reason(*this, reason, now);
    return calls;
  }

  // Enabled is set here because most tests start from a switched-on assistant; the other fields
  // keep their defaults.
  PresenceSnapshot state = [] {
    PresenceSnapshot s;
    s.enabled = true;
    return s;
  }();
  bool holds = false;
  bool notice_shown = false;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Boot stores its own time as the last activity, and the ticks are measured from there: 599
// seconds on the ear stays, 612 seconds on it leaves. The tick at 627 seconds is quiet because the
// fake has already marked the ear hidden.
TEST(PresenceApply, StartUpShowsTheEarAndTheFirstLateTickLetsItLeaveWithOneNotice) {
  FakePresenceHost host;
  ::vorma::testing::LogCapture logs;
  EXPECT_EQ(host.apply(PresenceReason::Boot, kBoot), Calls{"show_ear"});
  EXPECT_TRUE(logs.contains("agent: showing the ear (Boot)"));
  EXPECT_EQ(host.state.last_activity, kBoot);
  EXPECT_EQ(host.apply(PresenceReason::Tick, kBoot + 599s), Calls{});
  EXPECT_EQ(host.apply(PresenceReason::Tick, kBoot + 612s),
            (Calls{"let_ear_leave", "menu", "notify_ear_left"}));
  EXPECT_TRUE(logs.contains("agent: the ear left, nothing was holding it (Tick)"));
  // Hidden now: later ticks change nothing.
  EXPECT_EQ(host.apply(PresenceReason::Tick, kBoot + 627s), Calls{});
}

TEST(PresenceApply, TheNoticeIsNotOfferedOnceShownNorWhenTheEarStayed) {
  FakePresenceHost host;
  host.state.visible = true;
  host.state.last_activity = kBoot;
  host.notice_shown = true;
  EXPECT_EQ(host.apply(PresenceReason::Tick, kBoot + 700s), (Calls{"let_ear_leave", "menu"}));

  // The notice is on offer again, so only the false from let_ear_leave can hold it back. The menu
  // is refreshed all the same. The ear has to be made visible once more because the first half hid
  // it.
  host.notice_shown = false;
  host.holds = true;
  host.state.visible = true;
  EXPECT_EQ(host.apply(PresenceReason::Tick, kBoot + 800s), (Calls{"let_ear_leave", "menu"}));
}

// The second call starts with the assistant already disabled and still makes every call, so
// switching off does not depend on it having been on.
TEST(PresenceApply, SwitchingOffAlwaysSwitchesOffAndRebuildsTheMenu) {
  FakePresenceHost host;
  const Calls off{"clear_put_away", "switch_off", "menu"};
  EXPECT_EQ(host.apply(PresenceReason::switched(false), kBoot), off);
  host.state.enabled = false;
  EXPECT_EQ(host.apply(PresenceReason::switched(false), kBoot), off);
}

// An ear that is already up is shown again when asked for, and the menu is left alone.
TEST(PresenceApply, AskedShowsAVisibleEarAgainAndLogsWhy) {
  FakePresenceHost host;
  host.state.visible = true;
  ::vorma::testing::LogCapture logs;
  EXPECT_EQ(host.apply(PresenceReason::Asked, kBoot), (Calls{"clear_put_away", "show_ear"}));
  EXPECT_TRUE(logs.contains("agent: showing the ear (Asked)"));
}

TEST(PresenceApply, AReminderThatHoldsTheEarClearsItsPuttingAway) {
  FakePresenceHost host;
  host.state.put_away = true;
  host.state.upcoming = true;
  EXPECT_EQ(host.apply(PresenceReason::reminder(true), kBoot),
            (Calls{"clear_put_away", "show_ear"}));
  EXPECT_FALSE(host.state.put_away);
  // Nothing but the upcoming meeting holds the ear, so the second decision, made without it, comes
  // out as not showing.
  EXPECT_TRUE(host.state.upcoming_only);
}

// The tick makes no calls but stores that the ear is held only by the upcoming meeting. Once the
// meeting runs, that flag turns from true to false, and this change triggers the warming. At 70
// seconds the snapshot already says false, so "warm" is missing while the menu is still refreshed.
TEST(PresenceApply, TheMeetingThatWasAboutToStartWarmsItsAssistant) {
  FakePresenceHost host;
  host.state.visible = true;
  host.state.upcoming = true;
  host.state.put_away = true;
  EXPECT_EQ(host.apply(PresenceReason::Tick, kBoot), Calls{});
  EXPECT_TRUE(host.state.upcoming_only);

  host.state.meeting = true;
  EXPECT_EQ(host.apply(PresenceReason::Meeting, kBoot + 60s),
            (Calls{"clear_put_away", "warm", "menu"}));
  EXPECT_FALSE(host.state.upcoming_only);
  // Already warmed: the next reason finds the ear held by the meeting itself.
  EXPECT_EQ(host.apply(PresenceReason::Meeting, kBoot + 70s), (Calls{"clear_put_away", "menu"}));
}

// Used with a busy assistant shows the ear and nothing more. Kept shows it too, but its reason
// alone is enough to refresh the menu.
TEST(PresenceApply, AShowForAnyOtherReasonLeavesTheMenuAlone) {
  FakePresenceHost host;
  host.state.busy = true;
  EXPECT_EQ(host.apply(PresenceReason::Used, kBoot), Calls{"show_ear"});
  host.state.visible = false;
  EXPECT_EQ(host.apply(PresenceReason::kept(true), kBoot),
            (Calls{"clear_put_away", "show_ear", "menu"}));
}

} // namespace
} // namespace vorma::app::agent_window
