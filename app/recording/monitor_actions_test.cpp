/*
 * Tests the planning of monitor actions as a plain table and their execution against a session,
 * database and runtime provided by the start rig. The engine, the cards and the import state are
 * fakes that record calls, and the monitor's clock is a member the tests move by hand. `observe`
 * plays one look of the monitor loop and `run_grace_out` lets an armed timer expire, so most
 * scenarios are a sequence of looks with clock steps between them. Results are read from log
 * lines, meeting rows, the session and the calls the fakes recorded.
 */
#include "app/recording/monitor_actions.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/engine/engine_neighbours.h"
#include "app/engine/persistence/start_types.h"
#include "app/engine/persistence/stop.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/recording/known_call_apps.h"
#include "app/recording/mic_users.h"
#include "app/recording/outlook.h"
#include "app/recording/shared_mic_users.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using namespace std::chrono_literals;
using Kind = MonitorAction::Kind;
using session::app_bit;

// These must agree with the built-in app indexes, since log lines and summaries take their names
// from there.
constexpr AppIndex kZoom = 0;
constexpr AppIndex kTeams = 1;
constexpr AppIndex kChrome = 4;
constexpr std::string_view kMeeting = "3f2b6c1e-8d4a-4b7e-9c2d-5a6e7f8091ab";

// Records the grace mute and the scoped stops, and runs the stop path for real.
class MonitorEngine : public engine::testing::StartEngine {
public:
  void set_grace(bool on) override {
    std::lock_guard lock(mutex);
    graces.push_back(on);
  }
  // The call is noted even when the stop is then dropped, so a test can tell a stop that was
  // ignored from one that was never made.
  void stop_session(std::optional<std::uint64_t> generation, engine::StopReason reason) override {
    {
      std::lock_guard lock(mutex);
      scoped_stops.emplace_back(generation, reason);
      if (drops_stops) return;
    }
    // Runs after the lock is released, because the stop path may call back into this engine and
    // the mutex cannot be taken twice by one thread.
    if (app) engine::handle_session_stopped(*app, generation, reason);
  }
  std::vector<bool> grace_calls() {
    std::lock_guard lock(mutex);
    return graces;
  }
  std::vector<std::pair<std::optional<std::uint64_t>, engine::StopReason>> stops_seen() {
    std::lock_guard lock(mutex);
    return scoped_stops;
  }

  // Borrowed from the fixture, which sets it in SetUp; while it is null, stops are only recorded.
  AppHandle* app = nullptr;
  // As an engine whose workers are not ready: the stop is dropped.
  bool drops_stops = false;
  std::vector<bool> graces;
  std::vector<std::pair<std::optional<std::uint64_t>, engine::StopReason>> scoped_stops;
};

// The cards shown, and a wait for the nudge that runs on the blocking pool.
class FakeCards : public SignalServices {
public:
  // The call prompt's card is shown: an unshown one would let the monitor
  // prompt again at once, as it should for a card the user never saw.
  bool show_notification(const NotificationCard&, bool) override { return true; }
  // Only keyed cards are kept for cards(); the returned ids count up from card-1.
  std::optional<std::string> show_keyed_notification(const NotificationCard& card,
                                                     bool) override {
    std::lock_guard lock(mutex_);
    cards_.push_back(card);
    return "card-" + std::to_string(cards_.size());
  }
  bool show_silence_nudge(const std::string& meeting_id, std::uint64_t generation,
                          const std::optional<std::string>&,
                          const std::optional<std::string>&) override {
    {
      std::lock_guard lock(mutex_);
      nudges_.emplace_back(meeting_id, generation);
    }
    // Notified after the lock is released, so the woken test can take the mutex at once.
    nudged_.notify_all();
    return true;
  }
  // The rig's blocking pool has two threads, so draining it does not order
  // the nudge before the test reads it: wait for the nudge itself.
  std::vector<std::pair<std::string, std::uint64_t>> wait_for_nudges(std::size_t count) {
    std::unique_lock lock(mutex_);
    // After ten seconds it returns what has arrived, so a missing nudge fails the comparison
    // instead of hanging the test.
    nudged_.wait_for(lock, 10s, [&] { return nudges_.size() >= count; });
    return nudges_;
  }
  std::vector<NotificationCard> cards() {
    std::lock_guard lock(mutex_);
    return cards_;
  }

private:
  std::mutex mutex_;
  std::condition_variable nudged_;
  std::vector<NotificationCard> cards_;
  std::vector<std::pair<std::string, std::uint64_t>> nudges_;
};

class FakeImports : public engine::ImportActivity {
public:
  bool import_in_progress() override { return running; }
  bool running = false;
};

// Drives the actions as the monitor loop does, with a clock the test moves.
class MonitorActionsTest : public engine::testing::StartRig {
protected:
  // Set in the constructor so that the recording engine is in place before StartRig::SetUp runs.
  MonitorActionsTest() { engine = monitor_engine; }

  void SetUp() override {
    StartRig::SetUp();
    monitor_engine->app = &app;
    // The default catalogue: zoom and teams start a recording by themselves, chrome only asks.
    // Tests that need other rules replace it.
    CallAppCatalogue apps;
    apps.behaviours = {{kZoom, Behaviour::Record},
                       {kTeams, Behaviour::Record},
                       {kChrome, Behaviour::Ask}};
    use_catalogue(std::move(apps));
    app.manage<SignalServices>(cards);
    app.manage<engine::ImportActivity>(imports);
    // The monitor reads this member at each call, so moving `clock` is enough to move its time.
    // Meeting times in the database still follow the real clock.
    monitor.now = [this] { return clock; };
    state->audio_dir = folders.path() / "audio";
    state->media_dir = folders.path() / "media";
    state->voicerefs_dir = folders.path() / "voicerefs";
  }
  // The stop's post-stop work runs on the runtime: let it end while the app lives.
  void TearDown() override {
    app::testing::drain(runtime);
    runtime.shutdown();
    StartRig::TearDown();
  }

  void use_catalogue(CallAppCatalogue apps) {
    // The first call installs the registry and later ones swap its contents, so a test can change
    // the catalogue between turns.
    if (auto registry = app.managed<KnownAppsRegistry>())
      registry->replace(std::move(apps));
    else
      app.manage(std::make_shared<KnownAppsRegistry>(std::move(apps)));
  }
  void use_grace(std::uint32_t seconds, bool auto_stop = true) {
    settings::Settings value;
    value.auto_stop_grace_period = seconds;
    value.auto_stop_enabled = auto_stop;
    use_settings(std::move(value));
  }

  static std::string entry_name(AppIndex app) {
    switch (app) {
    case kZoom: return "Zoom";
    case kTeams: return "Microsoft Teams";
    case kChrome: return "Google Chrome";
    default: return "App";
    }
  }
  // Builds what classification would give for a set of apps, with one entry per app in index order
  // and no unknown ids.
  static MicUsers users_of(AppSet apps) {
    MicUsers users;
    for (AppIndex index = 0; index < 64; ++index) {
      if ((apps & app_bit(index)) == 0) continue;
      users.entries.push_back({entry_name(index), index});
      users.order.push(index);
    }
    users.apps = apps;
    return users;
  }
  std::string set_text(AppSet apps) { return app_set_text(*known_apps_snapshot(app), apps); }

  // One processed snapshot: the session link, the plan, the published users,
  // the actions and the hold check, as the loop runs them.
  void observe(AppSet apps) {
    const MicUsers next = users_of(apps);
    // The link is tracked before planning because its transition, such as Departed or Returned,
    // decides whether a grace is armed or cancelled.
    const auto link = track_mic_event(app, MicObservation{next.order, 0}, false);
    const auto plan =
        plan_monitor_actions(monitor.current.apps, next.apps, monitor.grace.has_value(), link);
    // Published before the actions run, since the prompt claims its apps on this same object.
    shared_mic_users(app)->store(SharedMicUsers::View{next.order, 0, {}});
    run_monitor_actions(monitor, plan.actions, next, link);
    check_hold_ended(monitor);
    // Replaced last, because the plan compares the new apps with the former ones. A test that
    // calls expire_grace afterwards finds its successors among these users.
    monitor.current = next;
  }
  // Moves the clock to each deadline and lets the grace expire until it is gone.
  void run_grace_out() {
    // Two turns suffice, one that turns the grace into a hold and one that stops; the limit of
    // four keeps a timer that never ends from looping forever.
    for (int turn = 0; monitor.grace && turn < 4; ++turn) {
      // The clock never goes back, even when the hold was cut short and the deadline already lies
      // in the past.
      clock = std::max(clock, monitor.grace->deadline);
      expire_grace(monitor);
    }
  }

  // A live recording of kMeeting with its row, linked as given.
  std::uint64_t go_live(session::CallLink link, AppSet held = 0) {
    add_meeting(kMeeting, "recording");
    auto session = state->session->lock_session();
    session::GoLive live;
    live.meeting_id = std::string(kMeeting);
    live.tracking_handle = session::TrackingHandle{1, 2};
    const auto generation = session::go_live(*session, live);
    // Set after going live, so the link and the held apps of the test are the ones that stand.
    session->call.link = link;
    session->call.other_call_apps = held;
    return generation;
  }
  std::uint64_t go_live_on_zoom() {
    const auto generation = go_live(session::CallLinkApp{kZoom, true});
    // Makes zoom part of the monitor's current apps; without it a following observe(0) would show
    // no departure.
    observe(app_bit(kZoom));
    return generation;
  }
  // The talk the hold looks at, with a line of the other party so that the
  // stop keeps the recording.
  void say_words(std::uint32_t mic_words) {
    {
      auto session = state->session->lock_session();
      session->mic_words = mic_words;
      session->speech_heard = mic_words > 0;
    }
    // The row has a fixed id, so tests that loop clear it with forget_meeting before they say
    // words again.
    if (mic_words > 0)
      exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                       "createdAt) VALUES ('said', '{}', 'system', 'hello there', 0, 1, 1)",
                       kMeeting));
  }
  void forget_meeting() {
    // Segments go first, as they refer to the meeting that is deleted next.
    exec(fmt::format("DELETE FROM segment WHERE meetingId = '{}'", kMeeting));
    exec(fmt::format("DELETE FROM meeting WHERE id = '{}'", kMeeting));
  }
  std::string row_of(std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM meeting WHERE id = '{}'", columns, kMeeting));
  }
  // Returns a copy; the lock is a temporary and is released when the statement ends.
  session::CallTracking live_call() { return state->session->lock_session()->call; }

  vorma::testing::TempFolder folders{"vorma-monitor-actions"};
  std::shared_ptr<MonitorEngine> monitor_engine = std::make_shared<MonitorEngine>();
  std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
  std::shared_ptr<FakeImports> imports = std::make_shared<FakeImports>();
  // Starts well away from zero, so that times such as a minute ago can be formed without going
  // below the clock's epoch.
  MonitorClock::time_point clock = MonitorClock::time_point{} + std::chrono::hours(1000);
  MonitorState monitor{app};
};

// The id m1 and generation 7 are what the plan test expects to find copied into its actions.
std::optional<TrackingReport> report_of(Transition transition, CallLink link) {
  TrackingReport report;
  report.meeting_id = "m1";
  report.generation = 7;
  report.link = link;
  report.transition = transition;
  return report;
}

TEST(MonitorPlanTest, RulesAndTheirOrder) {
  const AppSet zoom = app_bit(kZoom), teams = app_bit(kTeams);
  const CallLink none = session::CallLinkNone{};
  // Planning looks at the transition and at whether the link is none, so this link serves the
  // Returned cases too, although its flag says that the app is off the microphone.
  const CallLink on_zoom = session::CallLinkApp{kZoom, false};
  const CallLink waiting = session::CallLinkWaiting{zoom, 0};
  struct Case {
    std::string name;
    AppSet previous, next;
    bool armed;
    std::optional<TrackingReport> link;
    std::vector<Kind> expected;
  };
  // The order of the expected kinds counts. In "linked app left" the sets are 3 before and 2
  // after, so departures is 1 and arrivals 0, which gives Departed and then ArmGrace. With a grace
  // already armed the same transition adds nothing.
  const std::vector<Case> cases = {
      {"nothing changed", zoom, zoom, false, std::nullopt, {}},
      {"arrival", 0, zoom, false, std::nullopt, {Kind::Arrived}},
      {"departure", zoom, 0, false, std::nullopt, {Kind::Departed}},
      {"both", zoom, teams, false, std::nullopt, {Kind::Departed, Kind::Arrived}},
      {"linked app left", zoom | teams, teams, false, report_of(Transition::Departed, on_zoom),
       {Kind::Departed, Kind::ArmGrace}},
      {"left again while armed", zoom, 0, true, report_of(Transition::Departed, on_zoom),
       {Kind::Departed}},
      {"returned while armed", 0, zoom, true, report_of(Transition::Returned, on_zoom),
       {Kind::GraceReturned, Kind::Arrived}},
      {"returned without a grace", 0, zoom, false, report_of(Transition::Returned, on_zoom),
       {Kind::Arrived}},
      {"unlinked mic empties", zoom, 0, false, report_of(Transition::Unchanged, none),
       {Kind::Departed, Kind::MicEmptyUnlinked}},
      {"unlinked, still apps", zoom | teams, teams, false, report_of(Transition::Unchanged, none),
       {Kind::Departed}},
      {"waiting link, mic empties", zoom, 0, false, report_of(Transition::Unchanged, waiting),
       {Kind::Departed}},
      {"session change, linked app absent", 0, 0, false, report_of(Transition::Departed, on_zoom),
       {Kind::ArmGrace}},
      {"unlinked, nothing before", 0, 0, false, report_of(Transition::Unchanged, none), {}},
  };
  // Besides the kinds, each action's payload is checked: arrivals carry the new apps, the nudge
  // carries the apps from before, and meeting and generation come from the report.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_monitor_actions(c.previous, c.next, c.armed, c.link);
    std::vector<Kind> kinds;
    for (const auto& action : plan.actions)
      kinds.push_back(action.kind);
    EXPECT_EQ(kinds, c.expected);
    EXPECT_EQ(plan.arrivals, c.next & ~c.previous);
    EXPECT_EQ(plan.departures, c.previous & ~c.next);
    for (const auto& action : plan.actions) {
      if (action.kind == Kind::Arrived) {
        EXPECT_EQ(action.apps, plan.arrivals);
      }
      if (action.kind == Kind::ArmGrace || action.kind == Kind::MicEmptyUnlinked) {
        EXPECT_EQ(action.meeting_id, "m1");
        EXPECT_EQ(action.generation, 7u);
      }
      if (action.kind == Kind::MicEmptyUnlinked) {
        EXPECT_EQ(action.apps, c.previous);
      }
    }
  }
}

TEST_F(MonitorActionsTest, LeaveAndReturnWithinTheGraceCancelsIt) {
  use_grace(5);
  const auto generation = go_live_on_zoom();
  vorma::testing::LogCapture logs;
  observe(0);
  ASSERT_TRUE(monitor.grace);
  EXPECT_EQ(monitor.grace->generation, generation);
  EXPECT_EQ(monitor.grace->deadline, clock + 5s);
  EXPECT_TRUE(logs.contains(fmt::format(
      "Mic monitor: arming auto-stop meeting={} generation={} link=left(zoom) grace=5s", kMeeting,
      generation)));

  // Two seconds before the deadline. It is the Returned report that cancels the grace, not the
  // clock.
  clock += 3s;
  observe(app_bit(kZoom));
  EXPECT_FALSE(monitor.grace);
  EXPECT_TRUE(logs.contains("Mic monitor: grace cancelled link=returned"));
  // One mute and one lift: the grace may not leave the engine muted when it is cancelled.
  EXPECT_EQ(monitor_engine->grace_calls(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(monitor_engine->stops_seen().empty());
  EXPECT_EQ(live_meeting(), std::string(kMeeting));
}

TEST_F(MonitorActionsTest, GraceAndHoldDecideWhenTheStopComes) {
  struct Case {
    std::uint32_t grace;
    std::uint32_t mic_words;
    std::optional<std::chrono::seconds> hold; // the hold logged, if any
    std::chrono::seconds stop_after;
  };
  // With 120 words there is no hold and the stop comes with the grace. With no words it comes
  // after the longer of the grace and ten seconds, so 0 and 5 both give 10 s. A grace of 20 s is
  // held as well, but its hold ends at the same 20 s and the second expiry follows at once.
  for (const auto& c : std::vector<Case>{{5, 120, std::nullopt, 5s},
                                         {0, 0, 10s, 10s},
                                         {5, 0, 10s, 10s},
                                         {20, 0, 20s, 20s}}) {
    SCOPED_TRACE(fmt::format("grace {} words {}", c.grace, c.mic_words));
    // Every turn uses the same meeting id, so the row and its segments from the last turn have to
    // go first.
    forget_meeting();
    use_grace(c.grace);
    monitor.current = {};
    const auto generation = go_live_on_zoom();
    say_words(c.mic_words);
    vorma::testing::LogCapture logs;
    observe(0);
    const auto armed_at = clock;
    run_grace_out();

    EXPECT_FALSE(monitor.grace);
    EXPECT_EQ(clock - armed_at, c.stop_after);
    EXPECT_EQ(logs.contains(fmt::format("Mic monitor: holding auto-stop meeting={} generation={} "
                                        "hold={}s",
                                        kMeeting, generation, c.hold ? c.hold->count() : 0)),
              c.hold.has_value());
    EXPECT_TRUE(logs.contains(fmt::format(
        "Mic monitor: grace period expired, auto-stopping meeting={} successor={}", kMeeting,
        set_text(0))));
    ASSERT_FALSE(monitor_engine->stops_seen().empty());
    // Only the last stop is compared, because the engine's list grows over the turns.
    EXPECT_EQ(monitor_engine->stops_seen().back(),
              (std::pair{std::optional(generation), engine::StopReason::CallEnded}));
    // A call nobody joined is deleted by the stop; a conversation stays, ended by the call.
    if (c.mic_words > 0) {
      EXPECT_EQ(row_of("state, stopCause"), "ended|callEnded");
    }
    EXPECT_EQ(monitor_engine->grace_calls().back(), false);
  }
}

TEST_F(MonitorActionsTest, KeptAutomaticStopShowsTheAutoStoppedCard) {
  use_grace(1);
  go_live_on_zoom();
  // With this much talk there is no hold, and the segment row makes the stop keep the meeting that
  // the card refers to.
  say_words(120);
  observe(0);
  run_grace_out();

  bool auto_stopped = false;
  // Other cards may be shown as well, so the loop looks for one with the right kind and meeting
  // instead of comparing the whole list.
  for (const auto& card : cards->cards())
    auto_stopped |= card.kind == CardKind::RecordingAutoStopped && card.meeting_id == kMeeting;
  EXPECT_TRUE(auto_stopped);
}

TEST_F(MonitorActionsTest, AReturningHeldArrivalEndsTheHoldThenStartsItsOwnRecording) {
  // With a grace of 0 the deadline is the moment of arming. No words were said, so the first
  // expiry turns into a hold of ten seconds.
  use_grace(0);
  const auto generation = go_live_on_zoom();
  vorma::testing::LogCapture logs;
  observe(app_bit(kZoom) | app_bit(kTeams)); // Teams joins during the call: held
  EXPECT_TRUE(logs.contains(
      fmt::format("Mic monitor: stood down arrivals={} held=yes", set_text(app_bit(kTeams)))));
  EXPECT_EQ(live_call().other_call_apps, app_bit(kTeams));
  // Teams leaves before zoom does, so that zoom's departure empties the microphone.
  observe(app_bit(kZoom));
  observe(0);
  expire_grace(monitor); // grace 0: held at once
  ASSERT_TRUE(monitor.grace);
  ASSERT_TRUE(monitor.grace->held);

  clock += 4s;
  // Teams is back 4 s into the hold. The hold is no longer wanted, so check_hold_ended moves the
  // deadline to now instead of leaving it at 10 s.
  observe(app_bit(kTeams));
  EXPECT_TRUE(logs.contains(
      fmt::format("Mic monitor: hold ended meeting={} generation={}", kMeeting, generation)));
  ASSERT_TRUE(monitor.grace);
  EXPECT_EQ(monitor.grace->deadline, clock);
  // The grace is already held, so this expiry stops the recording. Teams is both held by the
  // session and in the monitor's current apps, which makes it the successor.
  expire_grace(monitor);

  EXPECT_EQ(monitor_engine->stops_seen(),
            (std::vector<std::pair<std::optional<std::uint64_t>, engine::StopReason>>{
                {generation, engine::StopReason::CallEnded}}));
  EXPECT_TRUE(logs.contains("Mic monitor: auto-start triggered by Microsoft Teams"));
  const auto started = live_meeting();
  ASSERT_TRUE(started);
  // A different id shows that the first recording ended and teams got its own, rather than the old
  // one being linked anew.
  EXPECT_NE(*started, kMeeting);
  EXPECT_EQ(live_call().link, (CallLink{session::CallLinkApp{kTeams, true}}));
}

TEST_F(MonitorActionsTest, UsersStopDuringTheGrace) {
  use_grace(5);
  // The user's stop and the running timer can reach the monitor in either order, and both must end
  // without a second stop and with the mute lifted.
  for (bool change_seen_first : {true, false}) {
    SCOPED_TRACE(change_seen_first ? "session change first" : "timer first");
    forget_meeting();
    monitor.current = {};
    go_live_on_zoom();
    say_words(120);
    observe(0);
    ASSERT_TRUE(monitor.grace);
    // The stop path is called directly, not through the engine, so it adds nothing to the recorded
    // stops. The count taken next is therefore the one that must not change.
    EXPECT_TRUE(engine::handle_session_stopped(app, std::nullopt, engine::StopReason::User));
    const auto stops_before = monitor_engine->stops_seen().size();

    vorma::testing::LogCapture logs;
    if (change_seen_first) {
      // The action is built by hand, since planning does not produce it. Without a link report the
      // log says link=none.
      run_monitor_actions(monitor, {{Kind::GraceLinkChanged, {}, 0, 0}}, monitor.current,
                          std::nullopt);
      EXPECT_TRUE(logs.contains("Mic monitor: grace cancelled link=none"));
    } else {
      run_grace_out();
      EXPECT_TRUE(logs.contains(fmt::format(
          "Mic monitor: grace expired, not stopping meeting={} reason=session-gone", kMeeting)));
    }
    EXPECT_FALSE(monitor.grace);
    EXPECT_EQ(monitor_engine->stops_seen().size(), stops_before);
    EXPECT_EQ(row_of("stopCause"), "user");
    EXPECT_EQ(monitor_engine->grace_calls().back(), false);
  }
}

TEST_F(MonitorActionsTest, AnImportAtExpiryPreventsTheStop) {
  use_grace(1);
  go_live_on_zoom();
  say_words(120);
  observe(0);
  // Switched on only after the grace is armed, so it is the check at expiry that is tested and not
  // the arming.
  imports->running = true;
  vorma::testing::LogCapture logs;
  run_grace_out();
  EXPECT_TRUE(
      logs.contains("Mic monitor: grace period expired but an import is active; not stopping"));
  EXPECT_TRUE(monitor_engine->stops_seen().empty());
  EXPECT_EQ(live_meeting(), std::string(kMeeting));
  // The grace is given up, not postponed: the recording goes on, no timer is left and the mute is
  // lifted all the same.
  EXPECT_EQ(monitor_engine->grace_calls().back(), false);
}

TEST_F(MonitorActionsTest, AStopAlreadyClaimedIsNotRepeated) {
  use_grace(1);
  go_live_on_zoom();
  say_words(120);
  observe(0);
  // Stands for a stop that has already been claimed elsewhere. The app has really left, so this
  // flag alone is what makes the expiry refuse.
  state->session->lock_session()->call.auto_stopping = true;
  vorma::testing::LogCapture logs;
  run_grace_out();
  EXPECT_TRUE(logs.contains(fmt::format(
      "Mic monitor: grace expired, not stopping meeting={} reason=link-not-left", kMeeting)));
  EXPECT_TRUE(monitor_engine->stops_seen().empty());
}

TEST_F(MonitorActionsTest, AStopThatDidNotEndTheRecordingLeavesTheLinkFree) {
  use_grace(1);
  const auto generation = go_live_on_zoom();
  say_words(120);
  observe(0);
  {
    // stop_session reads the flag under the same mutex on a thread of the blocking pool.
    std::lock_guard lock(monitor_engine->mutex);
    monitor_engine->drops_stops = true;
  }
  vorma::testing::LogCapture logs;
  run_grace_out();
  // The engine was asked once and ignored it, so the meeting is still live and the claim must have
  // been taken back.
  ASSERT_EQ(monitor_engine->stops_seen().size(), 1u);
  EXPECT_EQ(live_meeting(), std::string(kMeeting));
  EXPECT_FALSE(live_call().auto_stopping);
  EXPECT_TRUE(logs.contains(fmt::format(
      "Mic monitor: auto-stop did not end meeting={} generation={}", kMeeting, generation)));

  // The user can still re-link the recording, and a later departure stops it.
  CallDetectionHooks hooks;
  EXPECT_TRUE(set_recording_link(*state->session, *known_apps_snapshot(app), hooks, generation,
                                 true, kZoom, 1.0));
  {
    std::lock_guard lock(monitor_engine->mutex);
    monitor_engine->drops_stops = false;
  }
  // Zoom returns and leaves once more, which arms a new grace. Had the earlier claim stayed in
  // place, its expiry would be refused as link-not-left and the count would stay at one.
  observe(app_bit(kZoom));
  observe(0);
  run_grace_out();
  EXPECT_EQ(monitor_engine->stops_seen().size(), 2u);
  EXPECT_EQ(live_meeting(), std::nullopt);
}

TEST_F(MonitorActionsTest, UnlinkedRecordingWhoseMicEmptiesIsNudged) {
  const auto generation = go_live(session::CallLinkNone{});
  // Needed before the empty look: the nudge depends on the microphone going from some app to none.
  observe(app_bit(kZoom));
  vorma::testing::LogCapture logs;
  observe(0);
  EXPECT_TRUE(logs.contains(fmt::format("Mic monitor: mic empty, recording unlinked meeting={}",
                                        kMeeting)));
  EXPECT_TRUE(logs.contains(fmt::format("Mic monitor: nudging that {} won't auto-stop", kMeeting)));
  EXPECT_EQ(cards->wait_for_nudges(1),
            (std::vector<std::pair<std::string, std::uint64_t>>{{std::string(kMeeting),
                                                                  generation}}));

  // A nudge planned for a recording that has since moved on is skipped.
  run_monitor_actions(monitor,
                      {{Kind::MicEmptyUnlinked, std::string(kMeeting), generation + 1,
                        app_bit(kZoom)}},
                      monitor.current, std::nullopt);
  // The generation is one too high, so the recheck under the session lock fails and no second
  // nudge is started.
  EXPECT_TRUE(logs.contains(
      fmt::format("Mic monitor: nudge skipped meeting={} unlinked-live=no", kMeeting)));
}

TEST_F(MonitorActionsTest, RecordAppsStartOnceAndTakePrecedenceOverAskApps) {
  struct Case {
    std::string name;
    Behaviour chrome;
    bool auto_stop;
    CallLink link;
    AppSet held;
  };
  // With both apps on Record the dedicated app gets the link and chrome is held. With auto-stop
  // off there is neither a link nor anything held, although the same two apps started the
  // recording.
  const std::vector<Case> cases = {
      {"zoom record, chrome ask", Behaviour::Ask, true, session::CallLinkApp{kZoom, true}, 0},
      {"both record: the dedicated app", Behaviour::Record, true,
       session::CallLinkApp{kZoom, true}, app_bit(kChrome)},
      {"auto-stop off: no link", Behaviour::Record, false, session::CallLinkNone{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallAppCatalogue apps;
    apps.behaviours = {{kZoom, Behaviour::Record}, {kChrome, c.chrome}};
    use_catalogue(std::move(apps));
    use_grace(1, c.auto_stop);
    // Each turn has to begin idle with nothing on the microphone, or the arrivals would be held on
    // the last turn's recording.
    session::reset_session(*state->session);
    monitor.current = {};
    const auto starts_before = monitor_engine->started().size();

    vorma::testing::LogCapture logs;
    observe(app_bit(kZoom) | app_bit(kChrome));
    EXPECT_TRUE(logs.contains("Mic monitor: auto-start triggered by Zoom"));
    // One arriving set leads to a start or to a prompt, never both.
    EXPECT_FALSE(logs.contains("prompting for"));
    EXPECT_EQ(monitor_engine->started().size(), starts_before + 1);
    const auto call = live_call();
    EXPECT_EQ(call.link, c.link);
    EXPECT_EQ(call.other_call_apps, c.held);
    EXPECT_EQ(call.start_kind, session::kProvenanceCallDetection);
  }
}

// Two scheduled meetings may be under way: "sched-teams" began 30 s ago and
// would be the time rules' pick, "sched-zoom" began ten minutes ago.
TEST_F(MonitorActionsTest, AnAutomaticStartBindsOnlyAMeetingItsCallCouldBeIn) {
  struct Case {
    std::string name;
    AppIndex arriving;
    std::vector<std::string> platforms; // the scheduled meetings, by platform
    std::optional<std::string> bound;   // the meeting recorded into; none: a fresh row
  };
  // In the first case the only meeting is on another platform, so a fresh row is made. A browser
  // call has no platform to rule a meeting out, and the time rules choose the teams meeting.
  const std::vector<Case> cases = {
      {"a zoom call is not put into a teams meeting", kZoom, {"teams"}, std::nullopt},
      {"a zoom call takes the zoom meeting", kZoom, {"teams", "zoom"}, "sched-zoom"},
      {"a teams call takes the teams meeting", kTeams, {"teams", "zoom"}, "sched-teams"},
      {"a browser could be in any meeting", kChrome, {"teams", "zoom"}, "sched-teams"},
  };
  CallAppCatalogue apps;
  apps.behaviours = {
      {kZoom, Behaviour::Record}, {kTeams, Behaviour::Record}, {kChrome, Behaviour::Record}};
  use_catalogue(std::move(apps));
  // Read once, so the scheduled times of every turn are relative to the same moment.
  const double now = now_seconds();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session::reset_session(*state->session);
    monitor.current = {};
    // Removes the last turn's recording as well as its scheduled rows; any of them left over could
    // be bound instead.
    exec("DELETE FROM meeting");
    for (const std::string& platform : c.platforms) {
      const std::string url = platform == "zoom" ? "https://acme.zoom.us/j/1"
                                                 : "https://teams.microsoft.com/l/meetup-join/1";
      const double start = platform == "zoom" ? now - 600 : now - 30;
      exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, scheduledStartAt, "
                       "scheduledEndAt, state, source, meetingUrl, conferencingProviders) "
                       "VALUES ('sched-{0}', '{0} sync', {1}, {2}, {1}, {2}, 'scheduled', "
                       "'calendar', '{3}', '{0}')",
                       platform, start, now + 1800, url));
    }

    observe(app_bit(c.arriving));
    const auto live = live_meeting();
    ASSERT_TRUE(live);
    if (c.bound) {
      EXPECT_EQ(*live, *c.bound);
    } else {
      // A fresh row gets a generated id that cannot carry this prefix, so the prefix tells a bound
      // meeting from a new one.
      EXPECT_FALSE(live->starts_with("sched-")) << *live;
    }
  }
}

TEST_F(MonitorActionsTest, ManualIntentHoldsOffAnAutomaticStart) {
  struct Case {
    std::chrono::seconds ago;
    bool started;
  };
  // The quiet time ends at exactly 15 s. The value -5 s puts the intent five seconds ahead of the
  // clock, and that too holds the start off.
  for (const auto& c : std::vector<Case>{{10s, false}, {15s, true}, {-5s, false}, {60s, true}}) {
    SCOPED_TRACE(c.ago.count());
    session::reset_session(*state->session);
    monitor.current = {};
    state->recording->start_intent.note(clock - c.ago);
    vorma::testing::LogCapture logs;
    observe(app_bit(kZoom));
    EXPECT_EQ(logs.contains("Mic monitor: stood down reason=manual-intent"), !c.started);
    EXPECT_EQ(live_meeting().has_value(), c.started);
  }
}

TEST_F(MonitorActionsTest, AnOptedOutScheduledMeetingSkipsTheStart) {
  const double now = now_seconds();
  // The meeting began a minute ago and runs for another hour, so the call falls into its time.
  // Opting it out must stop the start instead of sending the call to a fresh row.
  exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, skipAutoRecord) "
                   "VALUES ('opted', {}, {}, 'scheduled', 1)",
                   now - 60, now + 3600));
  vorma::testing::LogCapture logs;
  observe(app_bit(kZoom));
  EXPECT_TRUE(logs.contains("Auto-start skipped: meeting opted is opted out of auto-record"));
  EXPECT_FALSE(live_meeting());
  EXPECT_TRUE(monitor_engine->started().empty());
}

TEST_F(MonitorActionsTest, AnAskAppIsPromptedOnceWhileItStays) {
  vorma::testing::LogCapture logs;
  auto prompts = [&] {
    int count = 0;
    // Compares whole messages, so a prompt for another app or a longer line is not counted.
    for (const auto& line : logs.lines())
      count += line.message == "Mic monitor: prompting for Google Chrome (live)";
    return count;
  };
  observe(app_bit(kChrome));
  EXPECT_EQ(prompts(), 1);
  // Chrome stays while another call app comes and goes.
  mic_monitor_action(monitor, app_bit(kChrome), users_of(app_bit(kChrome)));
  // The same arrival was handed in again by hand, but its claim from the first prompt still
  // stands, so nothing is left to ask about.
  EXPECT_EQ(prompts(), 1);
  // Chrome has to be gone for one look before its next arrival may prompt again.
  observe(0);
  observe(app_bit(kChrome));
  EXPECT_EQ(prompts(), 2);
  EXPECT_FALSE(live_meeting());
}

TEST_F(MonitorActionsTest, ArrivalsDuringARecordingAreHeldWithoutAPrompt) {
  go_live(session::CallLinkApp{kZoom, true});
  observe(app_bit(kZoom));
  vorma::testing::LogCapture logs;
  // With the session idle chrome would be asked about; here it goes to the held apps and no
  // decision is made.
  observe(app_bit(kZoom) | app_bit(kChrome));
  EXPECT_TRUE(logs.contains(
      fmt::format("Mic monitor: stood down arrivals={} held=yes", set_text(app_bit(kChrome)))));
  EXPECT_FALSE(logs.contains("prompting for"));
  EXPECT_EQ(live_call().other_call_apps, app_bit(kChrome));
}

TEST_F(MonitorActionsTest, AParkedAutoStartIsDroppedWhenItsAppLeaves) {
  // Without ready models auto_start creates a starting meeting that stays parked instead of going
  // live.
  monitor_engine->ready = false;
  observe(app_bit(kZoom));
  const auto parked = state->session->pending().pending_meeting_id();
  ASSERT_TRUE(parked);
  EXPECT_EQ(meeting_state(*parked), "starting");

  // Teams arrives while Zoom's start is parked: it waits on that start.
  vorma::testing::LogCapture logs;
  observe(app_bit(kZoom) | app_bit(kTeams));
  EXPECT_TRUE(logs.contains(
      fmt::format("Mic monitor: stood down arrivals={} held=yes", set_text(app_bit(kTeams)))));

  // Cleared so that the event found below can only come from the look that follows.
  forget_events();
  // Zoom, the parked start's linked app, is gone, so the start is dropped. Teams was held on it
  // and is still present, so it is decided again within the same action.
  observe(app_bit(kTeams));
  EXPECT_TRUE(logs.contains(
      fmt::format("Mic monitor: parked auto-start dropped meeting={} link=gone successors={}",
                  *parked, set_text(app_bit(kTeams)))));
  // An empty state means that the row itself was removed, not merely marked as ended.
  EXPECT_EQ(meeting_state(*parked), "");
  EXPECT_TRUE(emitted(fmt::format(R"(recording:pending-cleared {{"meetingId":"{}","reaped":true}})",
                                  *parked)));
  // Teams, still on the microphone, got its own parked start.
  const auto successor = state->session->pending().pending_meeting_id();
  ASSERT_TRUE(successor);
  EXPECT_NE(*successor, *parked);
  EXPECT_TRUE(logs.contains("Mic monitor: auto-start triggered by Microsoft Teams"));
}

TEST_F(MonitorActionsTest, AUsersParkedStartStaysWhenACallLeaves) {
  add_meeting("users", "starting");
  session::PendingRecording start;
  start.request.meeting_id = "users";
  // The kind is what protects this start: the drop applies to starts made by call detection alone.
  start.provenance.kind = static_cast<std::uint8_t>(engine::StartOrigin::User);
  ASSERT_TRUE(state->session->pending().set_pending_start(start));
  // The arrival starts nothing, because a start is already pending, and it is not held on the
  // user's start either.
  observe(app_bit(kZoom));
  // The departure does run the check on the parked start, which must leave it and its row as they
  // are.
  observe(0);
  EXPECT_EQ(state->session->pending().pending_meeting_id(), "users");
  EXPECT_EQ(meeting_state("users"), "starting");
}

} // namespace
} // namespace vorma::app::recording
