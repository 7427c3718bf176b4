/*
 * Runs scheduler passes by hand and checks which cards go out, what the planner is given and what
 * sleep comes back. The first fixture backs each source with a plain member that a test changes
 * between passes, and records the calls that arrive. The second binds the application's own
 * sources to a fixture library and replaces only the clock and the raiser. Both call `pass()`
 * directly, without the repeating loop, so no test waits for a timer.
 */
#include "app/notifications/meeting_reminders_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <fmt/format.h>

#include "app/agent_window/assistant_host.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/clock.h"

namespace vorma::app::notifications {
namespace {

using namespace std::chrono_literals;
using agent_window::CountdownOutcome;
using agent_window::WindowPhase;
using meetings::Meeting;

constexpr double kStart = 1'700'000'000.0;

// The world one scheduler sees: a clock the test moves, the scheduled
// meetings, the call cards and the recording, a planner that answers what it
// is told to, and a card raiser that keeps the service's two-second cooldown.
class ReminderPasses : public ::testing::Test {
protected:
  struct Raised {
    NotificationCard card;
    bool meeting_active;
  };

  ReminderPasses() {
    // Many tests add calendar meetings without a link, which the filter would drop with this
    // switch on.
    settings->calendar.visibility.hide_without_conferencing_link = false;
    ReminderSources s;
    // The sources capture `this` and read the members when called, so a change made by a test is
    // seen by the next pass.
    s.settings = [this] { return settings; };
    s.upcoming = [this]() -> Result<std::vector<Meeting>> {
      // Counted before the failure switches, so a read that fails counts as well.
      ++reads;
      if (read_throws) throw std::runtime_error("reader gone");
      if (read_error) return fail("{}", *read_error);
      return rows;
    };
    s.now = [this] { return now; };
    s.offered_by_call_cards = [this] { return offered; };
    s.recording_live = [this] { return live; };
    s.plan_hold = [this](const settings::Settings&, std::span<const Meeting> all,
                         std::span<const Meeting> visible, double at) {
      // Stores sizes rather than the spans, which view vectors local to the pass and dangle once
      // it returns.
      plans.push_back({all.size(), visible.size(), at});
      return planned;
    };
    s.release_hold = [this] {
      ++releases;
      return released;
    };
    s.hold_ear = [this](WindowPhase change) { changes.push_back(change); };
    s.raise = [this](NotificationCard card, bool meeting_active) {
      // Two cards in one pass share the same `now`, so the second is refused (0 s is under 2 s);
      // one raised 15 seconds later gets through.
      const bool cooling = last_shown && now - *last_shown < 2;
      // Noted before the refusal, so a test can tell a refused card from one never tried, and
      // before `card` is moved from.
      attempts.push_back(*card.data.meeting_id);
      if (cooling || suppress_all) return false;
      last_shown = now;
      raised.push_back({std::move(card), meeting_active});
      return true;
    };
    scheduler = std::make_unique<MeetingStartingScheduler>(std::move(s));
  }

  // The returned reference points into `rows`, and the next `add` may reallocate the vector, so
  // use it before then.
  Meeting& add(std::string id, double start, std::optional<std::string> url = std::nullopt) {
    Meeting m;
    m.id = std::move(id);
    m.state = "scheduled";
    m.source = "calendar";
    m.started_at = start;
    m.meeting_url = std::move(url);
    rows.push_back(std::move(m));
    return rows.back();
  }
  // One pass after moving the clock by `step` seconds.
  std::chrono::milliseconds pass_after(double step) {
    now += step;
    return scheduler->pass();
  }
  std::vector<std::string> raised_ids() const {
    std::vector<std::string> ids;
    for (const auto& r : raised)
      ids.push_back(*r.card.data.meeting_id);
    return ids;
  }

  struct Plan {
    std::size_t all, visible;
    double at;
  };

  // The source hands out this same object, so edits to it reach the next pass; setting the pointer
  // to null plays an application without state.
  std::shared_ptr<settings::Settings> settings = std::make_shared<settings::Settings>();
  std::vector<Meeting> rows;
  double now = kStart;
  int reads = 0;
  bool read_throws = false;
  std::optional<std::string> read_error;
  std::set<std::string> offered;
  bool live = false;
  // Left at its default, it does not shorten the sleep: the tests then expect the full 15 seconds.
  CountdownOutcome planned;
  CountdownOutcome released;
  int releases = 0;
  std::vector<Plan> plans;
  std::vector<WindowPhase> changes;
  bool suppress_all = false;
  std::optional<double> last_shown;
  std::vector<std::string> attempts;
  std::vector<Raised> raised;
  std::unique_ptr<MeetingStartingScheduler> scheduler;
};

// Uses the default lead: nothing at 90 and 75 seconds ahead, a card at exactly 60, since the far
// end of the window is included.
TEST_F(ReminderPasses, AMeetingGetsOneCardOnceInsideTheLead) {
  add("standup", kStart + 90, "https://meet.example/s");
  EXPECT_EQ(pass_after(0), 15s);  // 90 s ahead
  EXPECT_EQ(pass_after(15), 15s); // 75 s ahead
  EXPECT_TRUE(raised.empty());
  (void)pass_after(15); // 60 s ahead
  ASSERT_EQ(raised.size(), 1u);
  const NotificationCard& card = raised[0].card;
  EXPECT_EQ(card.kind, NotificationKind::MeetingStarting);
  EXPECT_EQ(card.data.minutes_until_start, 1);
  EXPECT_EQ(card.data.join_url, "https://meet.example/s");
  EXPECT_FALSE(raised[0].meeting_active);
  EXPECT_EQ(scheduler->shown(), (ShownReminders{reminder_key(rows[0])}));
  // These passes run from 45 seconds ahead to exactly 60 seconds after the start, all inside the
  // due window, so only the shown key holds back a second card.
  for (int i = 0; i < 8; ++i)
    (void)pass_after(15);
  EXPECT_EQ(raised.size(), 1u);
}

// The 60-second grace takes in the meeting 45 seconds late and leaves out the one 61 seconds late.
// The minutes round down, so -45 seconds gives -1 and not 0.
TEST_F(ReminderPasses, LateMeetingsGetACardOnlyWithinTheirFirstMinute) {
  add("started-45s-ago", kStart - 45);
  add("started-61s-ago", kStart - 61);
  (void)pass_after(0);
  ASSERT_EQ(raised_ids(), std::vector<std::string>{"started-45s-ago"});
  EXPECT_EQ(raised[0].card.data.minutes_until_start, -1);
}

TEST_F(ReminderPasses, ASuppressedCardIsTriedAgainAtTheNextPass) {
  // Two meetings at the same minute: the cooldown lets one through per pass.
  add("a", kStart + 30);
  // Refused in the first pass, "b" gets no key and stays due; in the second, the key of "a" keeps
  // it from using up the cooldown again.
  add("b", kStart + 30);
  (void)pass_after(0);
  EXPECT_EQ(raised_ids(), std::vector<std::string>{"a"});
  EXPECT_EQ(attempts, (std::vector<std::string>{"a", "b"}));
  (void)pass_after(15);
  EXPECT_EQ(raised_ids(), (std::vector<std::string>{"a", "b"}));

  // While the service suppresses everything, nothing is marked as shown.
  suppress_all = true;
  add("c", kStart + 60);
  (void)pass_after(15);
  (void)pass_after(15);
  // The two suppressed passes see "c" at 30 and 15 seconds ahead. The pass after them falls
  // exactly on its start, which is still inside the window.
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "c"), 2);
  suppress_all = false;
  (void)pass_after(15);
  EXPECT_EQ(raised_ids().back(), "c");
}

TEST_F(ReminderPasses, TheDisplayFilterDecidesWhichMeetingsGetCards) {
  settings->calendar.visibility.hide_without_conferencing_link = true;
  add("calendar-no-link", kStart + 30);
  // Has no link either, but its source is not the calendar, and the filter lets it through. The
  // field is set before the next `add` can move the row.
  add("own-no-link", kStart + 30).source = "manual";
  add("calendar-link", kStart + 30, "https://meet.example/x");
  // Two passes would do for the two displayed meetings at one card each; the third would bring out
  // the hidden one if it were due, as it is then only 15 seconds late.
  for (int i = 0; i < 3; ++i)
    (void)pass_after(15);
  EXPECT_EQ(raised_ids(), (std::vector<std::string>{"own-no-link", "calendar-link"}));
  // The planner sees every row and the displayed ones.
  ASSERT_FALSE(plans.empty());
  EXPECT_EQ(plans[0].all, 3u);
  EXPECT_EQ(plans[0].visible, 2u);
}

// The second pass is there for the cooldown, which refuses the card of "without-link" in the
// first. With a recording live, that card has neither a link to join nor anything to record, so
// its actions are absent.
TEST_F(ReminderPasses, DuringARecordingTheCardOffersTheCallOnly) {
  live = true;
  add("with-link", kStart + 30, "https://meet.example/y");
  add("without-link", kStart + 40);
  (void)pass_after(0);
  (void)pass_after(15);
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_TRUE(raised[0].meeting_active);
  EXPECT_EQ(raised[0].card.data.actions, (std::vector<NotificationAction>{{"join", "Join"}}));
  EXPECT_EQ(raised[1].card.data.actions, std::nullopt);
}

// An offered meeting is skipped without a key being stored, so it is still due, 15 seconds ahead,
// once the call card is gone.
TEST_F(ReminderPasses, AMeetingOfferedByACallCardWaitsForIt) {
  add("call", kStart + 30);
  offered = {"call"};
  (void)pass_after(0);
  EXPECT_TRUE(raised.empty());
  offered.clear();
  (void)pass_after(15);
  EXPECT_EQ(raised_ids(), std::vector<std::string>{"call"});
}

TEST_F(ReminderPasses, AMovedMeetingGetsANewCardWhenItComesBack) {
  Meeting& m = add("standup", kStart + 30);
  (void)pass_after(0);
  // The new start is 615 seconds away at the next pass: the old key no longer matches and is
  // pruned, and the meeting is outside the lead, which leaves the shown set empty.
  m.started_at += 600;
  (void)pass_after(15);
  EXPECT_TRUE(scheduler->shown().empty());
  // Within the lead of the new start, so the same meeting id gets its second card.
  now = m.started_at - 50;
  (void)scheduler->pass();
  EXPECT_EQ(raised_ids(), (std::vector<std::string>{"standup", "standup"}));
}

// Only the hold is wanted here, and it relies on `agent_window_before_meetings` being on by
// default. The planner's 2 seconds plus the 200 ms slack give the 2200 ms sleep.
TEST_F(ReminderPasses, CardsOffStillPlanTheHold) {
  settings->notifications.types.meeting_starting = false;
  settings->agent_window_enabled = true;
  add("standup", kStart + 30);
  planned = {2s, WindowPhase::Entered};
  EXPECT_EQ(pass_after(0), 2200ms);
  EXPECT_TRUE(raised.empty());
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(changes, std::vector<WindowPhase>{WindowPhase::Entered});
  EXPECT_EQ(releases, 0);
}

// Turning notifications off stops the cards, and the assistant's window is left at its default,
// which must be off for this test. The release step's answer is still handed to `hold_ear`.
TEST_F(ReminderPasses, WithNothingWantedNoReadHappensAndAHoldEnds) {
  settings->notifications.enabled = false;
  add("standup", kStart + 30);
  released = {std::nullopt, WindowPhase::Left};
  EXPECT_EQ(pass_after(0), 15s);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(plans.empty());
  EXPECT_EQ(changes, std::vector<WindowPhase>{WindowPhase::Left});
}

TEST_F(ReminderPasses, AFailedReadEndsThePassAndKeepsTheShownSet) {
  add("standup", kStart + 30);
  (void)pass_after(0);
  ASSERT_EQ(scheduler->shown().size(), 1u);
  const auto plans_before = plans.size();
  // Would give a sleep of 1200 ms if the planner were asked, so the 15 seconds below show that
  // both failures skip it.
  planned = {1s, WindowPhase::Unchanged};

  read_error = "disk I/O error";
  EXPECT_EQ(pass_after(15), 15s);
  read_error.reset();
  read_throws = true;
  EXPECT_EQ(pass_after(15), 15s);

  EXPECT_EQ(plans.size(), plans_before);
  // Had a failed read passed for an empty list, pruning would have dropped this key and the
  // meeting could be announced again.
  EXPECT_EQ(scheduler->shown().size(), 1u);
  EXPECT_EQ(raised.size(), 1u);
}

// Null settings differ from settings with everything off: here even the release step is not run.
TEST_F(ReminderPasses, WithoutTheApplicationStateNothingHappens) {
  settings = nullptr;
  add("standup", kStart + 30);
  EXPECT_EQ(pass_after(0), 15s);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(releases, 0);
  EXPECT_TRUE(changes.empty());
}

// A pass over the running application's own sources: the library, the
// settings store, the call cards and the recording state; only the raiser is
// the test's.
class ReminderPassesOnTheApp : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    state->db = pool_;
    settings::Settings first;
    first.calendar.visibility.hide_without_conferencing_link = false;
    state->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", first);
    state->session = std::make_shared<session::SessionRegistry>();
    state->assistant = AssistantHost::create(nullptr, {false, false});
    app.register_state(state);

    ReminderSources sources = app_reminder_sources(app);
    // Freezes the clock at the fixture's `now`, so a slow test run cannot carry a meeting over the
    // edge of the lead.
    sources.now = [this] { return now; };
    sources.raise = [this](NotificationCard card, bool meeting_active) {
      raised.push_back(*card.data.meeting_id + (meeting_active ? " (live)" : ""));
      return true;
    };
    scheduler = std::make_unique<MeetingStartingScheduler>(std::move(sources));
  }
  // Members declared after `runtime` are destroyed before it, so it is shut down here while they
  // still exist.
  void TearDown() override { runtime.shutdown(); }

  void meeting(const std::string& id, const std::string& state_text, double start) {
    exec(fmt::format("INSERT INTO meeting (id, state, source, startedAt) "
                     "VALUES ('{}', '{}', 'calendar', {})",
                     id, state_text, start));
  }

  // The library's query reads the real clock, so the rows sit around it.
  double now = now_seconds();
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // Built from `shell` and `runtime`, which therefore have to be declared above it.
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::vector<std::string> raised;
  std::unique_ptr<MeetingStartingScheduler> scheduler;
};

// Each row but "soon" is left out for its own reason: "later" is beyond the lead, "recording" is
// not in the scheduled state, and "offered" is on a call card.
TEST_F(ReminderPassesOnTheApp, ScheduledMeetingsInsideTheLeadGetCards) {
  meeting("soon", "scheduled", now + 30);
  meeting("later", "scheduled", now + 600);
  meeting("recording", "recording", now + 10);
  meeting("offered", "scheduled", now + 20);
  // A call card with "offered" as its one candidate is up.
  auto users = recording::shared_mic_users(app);
  (void)users->claim_prompt_apps(1);
  users->settle_prompt(1, true, "offered");

  EXPECT_EQ(scheduler->pass(), 15s);
  EXPECT_EQ(raised, std::vector<std::string>{"soon"});

  // A recording goes live: the next meeting's card says so.
  meeting("next", "scheduled", now + 45);
  // The temporary guard is released at the end of this statement, before the pass asks for the
  // active meeting.
  state->session->lock_session()->meeting_id = "recording";
  (void)scheduler->pass();
  // "soon" is held back by its key and "offered" by the prompt that is still up, so only "next" is
  // added.
  EXPECT_EQ(raised, (std::vector<std::string>{"soon", "next (live)"}));
}

} // namespace
} // namespace vorma::app::notifications
