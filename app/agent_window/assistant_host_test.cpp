/*
 * Checks how AssistantHost gates calls to its controller by the assistant switch, including a
 * switch change in the middle of a call. Each test builds a host whose factory hands back a
 * recording fake, drives the host, then compares the fake's call list, in order, with the expected
 * one. Host and fake share one wake signal, so a recorded ear refresh also tells whether the tick
 * was woken first. The countdown tests run the real countdown inside the fake on a settable clock,
 * and two tests use the host's built-in controller instead.
 */
#include "app/agent_window/assistant_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/clock.h"

namespace vorma::app {
namespace {

using namespace std::chrono_literals;
using agent_window::CountdownOutcome;
using agent_window::CountdownSnapshot;
using agent_window::PendingMeeting;
using agent_window::WindowPhase;

// A fixed whole-second time, so meeting starts derived from it convert exactly to the integer
// seconds kept in the handled set.
constexpr double kNow = 1'700'000'000.0;

// Records every call by name and answers as a working assistant would. `during`
// runs inside the next started operation, as a switch change mid-call would.
// Its countdown is the real one, on a clock the test sets; the ear's look
// refresh is recorded with whether the tick had been woken before it.
class FakeController final : public AssistantController {
public:
  // The countdown's callbacks capture this, so the fake has to stay at one address. The signal is
  // moved into host_tick first and then read from there, which works because host_tick is declared
  // before countdown.
  explicit FakeController(std::shared_ptr<WakeSignal> tick)
      : host_tick(std::move(tick)),
        countdown(
            host_tick, [this](AppHandle& app) { refresh_ear_look(app); },
            [this] { return now.load(); }) {}

  // Consumed by the operation that runs it, so a test sets it again for each call it wants to
  // interrupt.
  std::function<void()> during;
  // Not cleared after use: once set, each later ask_assistant fails with it too.
  std::optional<Error> ask_error;
  std::shared_ptr<WakeSignal> host_tick;
  // The countdown's clock lambda loads this at each reading, so storing a new value moves time
  // without any other call. It must be declared before countdown, which holds a lambda reading it.
  std::atomic<double> now{kNow};
  ControllerCountdown countdown;

  // Returns a copy taken under the lock, so a test can index, trim or iterate the list while
  // further calls are being recorded.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The count runs from construction, so a second refresh is awaited with 2, not 1. A refresh that
  // came before the wait still counts, because the predicate is checked first. Returns false if
  // the count is not reached within 60 seconds.
  bool wait_for_refreshes(int count) {
    std::unique_lock lock(mutex_);
    return refreshed_.wait_for(lock, 60s, [&] { return refreshes_ >= count; });
  }

  void set_active(bool active) override { note(active ? "set_active(true)" : "set_active(false)"); }
  void set_capture_predicate(std::function<bool()>) override { note("set_capture_predicate"); }
  void show_bubble(AppHandle&, bool) override { note("show_bubble"); }
  // The comma operator records the call first and then yields the fixed answer. The answers here
  // differ from those of a switched-off host, so a test can tell who replied.
  bool ear_visible() override { return note("ear_visible"), true; }
  std::optional<std::string> speaking_turn() override { return note("speaking_turn"), "t-9"; }
  std::uint8_t shown_refusal() override { return note("shown_refusal"), 3; }
  // This and the other countdown methods go straight to the real countdown and are not recorded.
  // In the call list a countdown change shows only through the refresh_ear_look it triggers.
  bool in_meeting_start_window() override { return countdown.in_meeting_start_window(); }
  bool ear_held_for_meeting() override { return countdown.ear_held_for_meeting(); }
  void set_ear_held_for_meeting(bool held) override { countdown.set_ear_held_for_meeting(held); }
  CountdownOutcome update_countdown(AppHandle& app, const std::vector<std::string>& upcoming,
                                    std::optional<PendingMeeting> chosen, double at) override {
    return countdown.update_countdown(app, upcoming, std::move(chosen), at);
  }
  CountdownOutcome plan_countdown(AppHandle& app, const std::vector<std::string>& upcoming,
                                  const std::vector<PendingMeeting>& candidates,
                                  double at) override {
    return countdown.plan_countdown(app, upcoming, candidates, at);
  }
  std::optional<CountdownSnapshot> read_countdown() override { return countdown.read_countdown(); }
  CountdownOutcome dismiss_countdown(AppHandle& app) override {
    return countdown.dismiss_countdown(app);
  }
  void refresh_ear_look(AppHandle&) override {
    // take() also consumes the wake-up. After a recorded refresh the signal is therefore clear,
    // and a later take() returning true would mean that a second wake-up was sent.
    note(host_tick->take() ? "refresh_ear_look(woken)" : "refresh_ear_look");
  }
  Result<agent_window::TurnState> ask_assistant(AppHandle&, const AskRequest&) override {
    // The hook runs before the error is looked at, so a test can switch the assistant off inside a
    // call that then fails.
    started("ask_assistant");
    if (ask_error) return std::unexpected(*ask_error);
    return agent_window::TurnState::working(agent_window::TurnKind::Asked);
  }
  Result<agent_window::TurnState> ask_again(AppHandle&, const settings::AgentProfile&,
                                            std::string_view) override {
    started("ask_again");
    return agent_window::TurnState::working(agent_window::TurnKind::Addressed);
  }
  Result<agent_window::TurnState> do_next_step(AppHandle&, std::string_view) override {
    started("do_next_step");
    return agent_window::TurnState::working(agent_window::TurnKind::Proposed);
  }
  Status skip_next_step(AppHandle&, std::string_view) override {
    return started("skip_next_step"), Status{};
  }
  Status start_over(AppHandle&) override { return started("start_over"), Status{}; }
  Status decide(AppHandle&, std::string_view, std::string_view) override {
    return started("decide"), Status{};
  }
  void stop_current_turn(AppHandle&) override { note("stop_current_turn"); }
  agent_window::TurnState turn_state() override {
    note("turn_state");
    return agent_window::TurnState::stopped();
  }
  OrderedJson next_steps() override { return note("next_steps"), OrderedJson::array({1}); }
  Status say_again(AppHandle&, std::string_view) override { return note("say_again"), Status{}; }
  OrderedJson waiting_consent() override { return note("waiting_consent"), OrderedJson("ask"); }
  void latch_stop(AppHandle&) override { note("latch_stop"); }
  void ear_click(AppHandle&) override { note("ear_click"); }
  void ear_drag(AppHandle&) override { note("ear_drag"); }
  void ear_open(AppHandle&) override { note("ear_open"); }
  void bubble_hide(AppHandle&) override { note("bubble_hide"); }
  void bubble_height(AppHandle&, double) override { note("bubble_height"); }
  void stop_speaking(AppHandle&, std::string_view) override { note("stop_speaking"); }
  std::optional<OrderedJson> ear_look(AppHandle&) override {
    return note("ear_look"), OrderedJson::object();
  }
  void prepare_press(AppHandle&) override { note("prepare_press"); }
  void let_windows_leave(AppHandle&) override { note("let_windows_leave"); }
  void show_listen_refusal(AppHandle&, std::uint8_t) override { note("show_listen_refusal"); }
  void clear_listen_refusal(AppHandle&) override { note("clear_listen_refusal"); }
  Status open_post_meeting_latch(AppHandle&, const settings::AgentProfile&,
                                 std::string_view) override {
    return started("open_post_meeting_latch"), Status{};
  }
  Status start_end_of_meeting_turn(AppHandle&, const settings::AgentProfile&,
                                   const MeetingRef&) override {
    return started("start_end_of_meeting_turn"), Status{};
  }
  Status check_assistant_backend(AppHandle&, const settings::AgentProfile&) override {
    return note("check_assistant_backend"), Status{};
  }
  std::optional<LatchReading> latch_reading() override {
    // The 60 is what the forwarding test expects to read back as seconds; a switched-off host
    // gives no reading at all.
    return note("latch_reading"), LatchReading{60, false, 1.0f};
  }
  Result<bool> switch_target_check(AppHandle&, std::string_view, std::string_view) override {
    return started("switch_target_check"), true;
  }
  bool press_for_live_meeting(AppHandle&) override { return note("press_for_live_meeting"), true; }
  Status hear_held_answer(AppHandle&, std::string_view) override {
    return note("hear_held_answer"), Status{};
  }
  Status say_with_voice(std::string_view, std::string_view) override {
    return note("say_with_voice"), Status{};
  }
  Result<std::vector<VoiceChoice>> list_voice_pack(std::optional<std::string>) override {
    note("list_voice_pack");
    return std::vector<VoiceChoice>{{"amy", "Amy", true}};
  }
  void clear_steps_for_new_meeting(AppHandle&) override { note("clear_steps_for_new_meeting"); }
  void withdraw(AppHandle&, const StartedWork& work) override {
    note("withdraw(" + work.turn_id + ")");
  }
  void bubble_second_hide(AppHandle&, bool now_on, bool was_on) override {
    note(std::string("bubble_second_hide(") + (now_on ? "on" : "off") + "," +
         (was_on ? "on" : "off") + ")");
  }
  // The count of 2 comes back in announce_no_assistant(2), which shows that the host passes on
  // what release returned.
  ReleasedWork release(AppHandle&) override { return note("release"), ReleasedWork{2, true}; }
  void announce_no_assistant(AppHandle&, ReleasedWork released) override {
    // Only the turn count goes into the recorded name; the other released value is not checked
    // through it.
    note("announce_no_assistant(" + std::to_string(released.turns) + ")");
  }
  void quit() override { note("quit"); }
  void refresh_look(AppHandle&) override {
    std::lock_guard lock(mutex_);
    // Counted apart from calls_, because tests wait for this refresh instead of expecting it at a
    // fixed place. Its timing thus cannot disturb the exact call lists.
    ++refreshes_;
    refreshed_.notify_all();
  }

private:
  // The lock is held only while the name is added. started() relies on that: its hook switches the
  // host off, which records more calls on the same non-recursive mutex and would deadlock if it
  // were still held.
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  void started(std::string call) {
    note(std::move(call));
    // The exchange empties the hook before running it, so an operation started from within the
    // hook does not run it again. As the name is recorded first, the operation stands ahead of
    // whatever the hook causes.
    if (auto hook = std::exchange(during, nullptr)) hook();
  }

  // Guards both calls_ and refreshes_; mutable so that the const calls() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable refreshed_;
  std::vector<std::string> calls_;
  int refreshes_ = 0;
};

class AssistantHostTest : public ::testing::Test {
protected:
  // Each call replaces the fixture's controller with the new host's fake, so a test that loops
  // over cases reads only the current host's calls. The factory keeps one reference and returns
  // another, which lets the test inspect the very object the host uses.
  std::shared_ptr<AssistantHost> make_host(bool assistant, bool agent_window = true) {
    return AssistantHost::create(
        std::make_shared<NoDictationRefusal>(), {assistant, agent_window},
        [this](std::shared_ptr<AssistantDictationView> view, std::shared_ptr<WakeSignal> tick) {
          EXPECT_NE(view, nullptr);
          controller = std::make_shared<FakeController>(std::move(tick));
          return controller;
        });
  }
  // The calls after construction.
  std::vector<std::string> calls_since_start() const {
    auto calls = controller->calls();
    // Drops the set_active call made during construction. The list must hold at least one entry,
    // so this works only after make_host, not with a host that uses the built-in controller.
    calls.erase(calls.begin());
    return calls;
  }

  // Declaration order matters: app is built from shell and runtime, so both must come before it
  // and are destroyed after it.
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<FakeController> controller;
};

TEST_F(AssistantHostTest, ControllerIsActiveOnlyWhenBothSwitchesAreOn) {
  struct Case {
    bool assistant, agent_window;
    const char* activity;
  };
  // Covers the four switch combinations. Exactly one call is expected from construction, and only
  // true with true gives set_active(true).
  for (const auto& c :
       {Case{false, false, "set_active(false)"}, Case{true, false, "set_active(false)"},
        Case{false, true, "set_active(false)"}, Case{true, true, "set_active(true)"}}) {
    auto host = make_host(c.assistant, c.agent_window);
    EXPECT_EQ(controller->calls(), std::vector<std::string>{c.activity});
    // The gate follows the assistant switch alone.
    EXPECT_EQ(host->enabled(), c.assistant);
    // With the assistant on and its window off, the gate is open although the controller was told
    // it is inactive.
    EXPECT_EQ(host->ensure_enabled().has_value(), c.assistant);
  }
}

TEST_F(AssistantHostTest, WhileOffStartingWorkIsRefusedAndReachesNothing) {
  auto host = make_host(false);
  EXPECT_EQ(host->ensure_enabled().error().message, kAssistantOff);
  EXPECT_EQ(host->ask_assistant(app, {{}, "hello"}).error().message, kAssistantOff);
  EXPECT_EQ(host->skip_next_step(app, "t").error().message, kAssistantOff);
  EXPECT_EQ(host->start_over(app).error().message, kAssistantOff);
  EXPECT_EQ(host->open_post_meeting_latch(app, {}, "m").error().message, kAssistantOff);
  EXPECT_EQ(host->start_end_of_meeting_turn(app, {}, {"m", 1}).error().message, kAssistantOff);
  EXPECT_EQ(host->switch_target_check(app, "w", "").error().message, kAssistantOff);
  // Operations without an error channel refuse through their plain empty answers: no reading here,
  // false for the press below.
  EXPECT_EQ(host->latch_reading(), std::nullopt);
  EXPECT_FALSE(host->press_for_live_meeting(app));
  EXPECT_EQ(host->press().open_question_microphone().error().message, kAssistantOff);
  EXPECT_FALSE(host->press().can_listen());
  // The refusals must come from the host itself: one forwarded call would leave an entry here.
  EXPECT_TRUE(calls_since_start().empty());
}

TEST_F(AssistantHostTest, WhileOffNeutralOperationsAnswerAsTheNullAssistant) {
  auto host = make_host(false);
  host->show_bubble(app, true);
  EXPECT_FALSE(host->ear_visible());
  EXPECT_EQ(host->speaking_turn(), std::nullopt);
  // The fake would answer 3, so this value shows that it was not asked.
  EXPECT_EQ(host->shown_refusal(), kNoShownRefusal);
  // These two fail with the not-available message rather than kAssistantOff, so callers can see a
  // different text from the one for refused work.
  EXPECT_EQ(host->hear_held_answer(app, "t").error().message, kAssistantNotAvailable);
  EXPECT_EQ(host->say_with_voice("hi", "amy").error().message, kAssistantNotAvailable);
  EXPECT_TRUE(calls_since_start().empty());
}

TEST_F(AssistantHostTest, ClearUpsVoicesAndQuittingAreAlwaysForwarded) {
  auto host = make_host(false);
  host->set_capture_predicate([] { return true; });
  // The single voice is the fake's own entry, so the size shows that its answer came back through
  // the host even while switched off.
  EXPECT_EQ(host->list_voice_pack(std::nullopt)->size(), 1u);
  host->clear_steps_for_new_meeting(app);
  host->quit();
  EXPECT_EQ(calls_since_start(),
            (std::vector<std::string>{"set_capture_predicate", "list_voice_pack",
                                      "clear_steps_for_new_meeting", "quit"}));
}

TEST_F(AssistantHostTest, WhileOnEveryOperationReachesTheController) {
  auto host = make_host(true);
  // The expected values from here on are the fake's fixed answers, such as 60 seconds, turn "t-9"
  // and refusal 3. They check that results come back unaltered, while the list at the end checks
  // order and that nothing extra was called.
  EXPECT_EQ(*host->ask_assistant(app, {{}, "q"}),
            agent_window::TurnState::working(agent_window::TurnKind::Asked));
  EXPECT_TRUE(host->skip_next_step(app, "t"));
  EXPECT_TRUE(host->start_over(app));
  EXPECT_TRUE(host->open_post_meeting_latch(app, {}, "m"));
  EXPECT_TRUE(host->start_end_of_meeting_turn(app, {}, {"m", 1}));
  EXPECT_EQ(host->latch_reading()->seconds, 60u);
  EXPECT_EQ(host->switch_target_check(app, "w", ""), true);
  EXPECT_TRUE(host->press_for_live_meeting(app));
  EXPECT_TRUE(host->ear_visible());
  EXPECT_EQ(host->speaking_turn(), "t-9");
  EXPECT_EQ(host->shown_refusal(), 3);
  EXPECT_TRUE(host->hear_held_answer(app, "t"));
  EXPECT_EQ(calls_since_start(),
            (std::vector<std::string>{"ask_assistant", "skip_next_step", "start_over",
                                      "open_post_meeting_latch", "start_end_of_meeting_turn",
                                      "latch_reading", "switch_target_check",
                                      "press_for_live_meeting", "ear_visible", "speaking_turn",
                                      "shown_refusal", "hear_held_answer"}));
}

TEST_F(AssistantHostTest, ControllerErrorsPassUnchanged) {
  auto host = make_host(true);
  controller->ask_error = Error{"The assistant is still working."};
  EXPECT_EQ(host->ask_assistant(app, {{}, "q"}).error().message, "The assistant is still working.");
  // Also when the switch went off during the failing call: nothing was started.
  controller->during = [&] { host->set_enabled(app, false); };
  // The hook has already switched the host off when the controller's error returns. The caller
  // still gets that error and not kAssistantOff, so a real failure is not hidden by the switch.
  EXPECT_EQ(host->ask_assistant(app, {{}, "q"}).error().message, "The assistant is still working.");
  for (const auto& call : controller->calls())
    EXPECT_EQ(call.find("withdraw"), std::string::npos);
}

// Switching off while a refused-group operation runs refuses it and undoes what it began.
TEST_F(AssistantHostTest, SwitchingOffDuringAnOperationUndoesWhatItStarted) {
  struct Case {
    const char* name;
    std::function<bool(AssistantHost&, AppHandle&)> run; // answers whether it was refused
    std::vector<std::string> undo;                       // calls after the switch-off ones
  };
  // Generic because the operations return different result types; a refusal must carry the
  // kAssistantOff text, so another error does not count.
  const auto refused = [](const auto& outcome) {
    return !outcome && outcome.error().message == kAssistantOff;
  };
  const std::vector<Case> cases = {
      {"ask",
       [&](AssistantHost& h, AppHandle& a) {
         return refused(h.ask_assistant(a, {{}, "q"}));
       },
       {"stop_current_turn"}},
      {"latch",
       [&](AssistantHost& h, AppHandle& a) {
         return refused(h.open_post_meeting_latch(a, {}, "m"));
       },
       {"latch_stop"}},
      {"end of meeting",
       [&](AssistantHost& h, AppHandle& a) {
         return refused(h.start_end_of_meeting_turn(a, {}, {"m", 1}));
       },
       {"stop_current_turn"}},
      {"switch check",
       [&](AssistantHost& h, AppHandle& a) { return refused(h.switch_target_check(a, "w", "")); },
       {}},
      {"skip",
       [&](AssistantHost& h, AppHandle& a) { return refused(h.skip_next_step(a, "t")); },
       {}},
      {"start over", [&](AssistantHost& h, AppHandle& a) { return refused(h.start_over(a)); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case, since the hook leaves the previous one switched off.
    auto host = make_host(true);
    controller->during = [&] { host->set_enabled(app, false); };
    // The fake itself reports success, for instance true for the switch check, so the refusal can
    // only come from the host looking at the switch again after the call.
    EXPECT_TRUE(c.run(*host, app));
    auto calls = calls_since_start();
    // Stops before calls[0] is read from a list that is too short. Five is the operation plus the
    // four switch-off calls; a case with an empty undo list, such as skip, must end there.
    ASSERT_GE(calls.size(), 5u);
    std::vector<std::string> expected = {calls[0], "bubble_second_hide(off,on)", "release",
                                         "announce_no_assistant(2)", "refresh_ear_look(woken)"};
    expected.insert(expected.end(), c.undo.begin(), c.undo.end());
    EXPECT_EQ(calls, expected);
  }
}

TEST_F(AssistantHostTest, SetEnabled) {
  auto host = make_host(true);
  auto& signal = assistant_change_signal();
  // Later versions are compared with this one, because the signal is not created by the test and
  // may not start at zero.
  const auto before = signal.version();

  host->set_enabled(app, true); // unchanged: nothing happens
  EXPECT_EQ(signal.version(), before);
  EXPECT_FALSE(host->host_tick_signal().take());
  EXPECT_TRUE(calls_since_start().empty());

  host->set_enabled(app, false);
  EXPECT_FALSE(host->enabled());
  EXPECT_EQ(signal.version(), before + 1);
  // The tick is woken before the ear's look is refreshed.
  EXPECT_EQ(calls_since_start(),
            (std::vector<std::string>{"bubble_second_hide(off,on)", "release",
                                      "announce_no_assistant(2)", "refresh_ear_look(woken)"}));
  EXPECT_TRUE(controller->wait_for_refreshes(1));

  host->set_enabled(app, true); // turning on withdraws nothing
  EXPECT_TRUE(host->enabled());
  EXPECT_EQ(signal.version(), before + 2);
  // Four calls from switching off plus one ear refresh from switching on; a release or an
  // announcement here would raise the count.
  EXPECT_EQ(calls_since_start().size(), 5u);
  EXPECT_EQ(calls_since_start().back(), "refresh_ear_look(woken)");
  EXPECT_FALSE(host->host_tick_signal().take()); // one wake-up per change
  // The count is cumulative: one refresh from switching off and one from switching on.
  EXPECT_TRUE(controller->wait_for_refreshes(2));
  EXPECT_TRUE(host->ask_assistant(app, {{}, "again"}));
}

TEST_F(AssistantHostTest, WithoutAssistantWindowsTheNullAssistantAnswers) {
  // No factory is given, so the host uses its built-in controller and the fixture's controller
  // pointer stays null. The call list is not available in this test.
  auto host = AssistantHost::create(nullptr, {true, true});
  EXPECT_TRUE(host->ensure_enabled());
  // The gate is open here, so the message comes from the built-in controller. Once the switch goes
  // off below, the same call reports kAssistantOff, which shows that the gate is asked before the
  // controller.
  EXPECT_EQ(host->ask_assistant(app, {{}, "q"}).error().message, kNoAgentWindow);
  EXPECT_EQ(host->start_end_of_meeting_turn(app, {}, {"m", 1}).error().message, kNoAgentWindow);
  EXPECT_EQ(host->open_post_meeting_latch(app, {}, "m").error().message, kNoAgentWindow);
  EXPECT_EQ(host->switch_target_check(app, "w", "").error().message, kNoAgentWindow);
  EXPECT_EQ(host->say_with_voice("hi", "amy").error().message, kAssistantNotAvailable);
  EXPECT_TRUE(host->list_voice_pack("amy")->empty());
  EXPECT_FALSE(host->ear_visible());
  EXPECT_FALSE(host->press().can_listen());
  EXPECT_EQ(host->press().open_question_microphone().error().message, kCannotListenOutsideMeeting);
  EXPECT_EQ(host->press().close_question_microphone().error().message, kMicrophoneNotOpen);
  host->set_enabled(app, false);
  EXPECT_EQ(host->ask_assistant(app, {{}, "q"}).error().message, kAssistantOff);
}

class AssistantCountdownTest : public AssistantHostTest {
protected:
  // Countdown updates need this state on the app handle; without it they change nothing, as a
  // later test checks with a bare handle.
  void SetUp() override { app.register_state(std::make_shared<AppState>()); }
  static PendingMeeting meeting_ahead(double seconds) { return {"m-1", "Standup", kNow + seconds}; }
  // The upcoming list names the same id as the chosen meeting, and the time passed in equals the
  // fake's starting clock, so results depend only on seconds_ahead.
  CountdownOutcome show(AssistantHost& host, double seconds_ahead) {
    return host.update_countdown(app, {"m-1"}, meeting_ahead(seconds_ahead), kNow);
  }
};

TEST_F(AssistantCountdownTest, AChangeWakesTheTickThenRefreshesTheEarOnlyWhenSomethingChanged) {
  auto host = make_host(true);
  // 150 seconds ahead reads as 3 minutes, since part of a minute counts as a whole one. The
  // reading drops to 2 when 120 seconds remain, so the next step is 150 - 120 = 30 seconds away.
  EXPECT_EQ(show(*host, 150), (CountdownOutcome{30s, WindowPhase::Entered}));
  EXPECT_EQ(calls_since_start(), std::vector<std::string>{"refresh_ear_look(woken)"});
  EXPECT_EQ(host->read_countdown(), (CountdownSnapshot{"Standup", 3}));
  EXPECT_TRUE(host->in_meeting_start_window());

  // The same meeting at the same time again: nothing changed, nobody is told.
  EXPECT_EQ(show(*host, 150), (CountdownOutcome{30s, WindowPhase::Unchanged}));
  EXPECT_EQ(calls_since_start().size(), 1u);
  EXPECT_FALSE(host->host_tick_signal().take());

  // Sending it away changes what is shown.
  EXPECT_EQ(host->dismiss_countdown(app), (CountdownOutcome{std::nullopt, WindowPhase::Left}));
  EXPECT_EQ(calls_since_start(),
            (std::vector<std::string>{"refresh_ear_look(woken)", "refresh_ear_look(woken)"}));
  EXPECT_EQ(host->read_countdown(), std::nullopt);

  // Nothing pending, nothing shown: no wake-up and no refresh.
  EXPECT_EQ(host->dismiss_countdown(app), (CountdownOutcome{}));
  EXPECT_EQ(calls_since_start().size(), 2u);
  EXPECT_FALSE(host->host_tick_signal().take());

  // The dismissed meeting is not counted down to again at the same start.
  EXPECT_EQ(show(*host, 150), (CountdownOutcome{}));
  EXPECT_EQ(host->read_countdown(), std::nullopt);
}

TEST_F(AssistantCountdownTest, WhileOffTheCountdownIsHiddenButCanStillBeSentAway) {
  auto host = make_host(true);
  (void)show(*host, 120);
  host->set_enabled(app, false);
  (void)host->host_tick_signal().take();
  // Holds the first refresh and the switch-off calls; it is cut from the front of the later list
  // so that only what follows is compared.
  const auto before = calls_since_start();

  // A meeting is pending 2 minutes ahead, yet the ear sees nothing.
  EXPECT_EQ(controller->read_countdown(), (CountdownSnapshot{"Standup", 2}));
  EXPECT_EQ(host->read_countdown(), std::nullopt);
  EXPECT_FALSE(host->in_meeting_start_window());
  // The scheduler's update does not reach the controller.
  EXPECT_EQ(host->update_countdown(app, {}, std::nullopt, kNow), (CountdownOutcome{}));
  // An assertion that stops the test, because the dismissal below needs a pending meeting to have
  // something to send away.
  ASSERT_TRUE(controller->countdown.cell().state().pending);

  // Sending the countdown away and the ear's flag still reach the controller.
  EXPECT_EQ(host->dismiss_countdown(app).phase, WindowPhase::Left);
  EXPECT_EQ(controller->countdown.cell().state().pending, std::nullopt);
  // The handled entry pairs the id with the start in whole seconds: 1700000000 + 120 = 1700000120.
  EXPECT_EQ(controller->countdown.cell().state().handled,
            (agent_window::HandledSet{{"m-1", static_cast<std::int64_t>(kNow) + 120}}));
  host->set_ear_held_for_meeting(true);
  EXPECT_TRUE(host->ear_held_for_meeting());
  EXPECT_TRUE(controller->ear_held_for_meeting());

  auto after = calls_since_start();
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size()));
  // The one refresh belongs to the dismissal; setting the ear's flag triggers none.
  EXPECT_EQ(after, std::vector<std::string>{"refresh_ear_look(woken)"});
}

TEST_F(AssistantCountdownTest, ReadsUseTheClockAtTheTimeOfTheCall) {
  auto host = make_host(true);
  (void)show(*host, 0); // starting now
  // No update is made after the clock moves, so the answers must be worked out at the time of
  // reading. Thirty seconds after the start the countdown is gone but the start window is still
  // open; at 120 seconds it has closed.
  controller->now = kNow + 30;
  EXPECT_EQ(host->read_countdown(), std::nullopt);
  EXPECT_TRUE(host->in_meeting_start_window());
  controller->now = kNow + 120;
  EXPECT_FALSE(host->in_meeting_start_window());
}

TEST_F(AssistantCountdownTest, WithoutApplicationStateAnUpdateChangesNothing) {
  shell::testing::FakeShell bare_shell;
  // A separate handle without the registered state; the fixture's own app received it in SetUp.
  AppHandle bare{bare_shell, runtime};
  auto host = make_host(true);
  EXPECT_EQ(host->update_countdown(bare, {"m-1"}, meeting_ahead(60), kNow), (CountdownOutcome{}));
  EXPECT_EQ(controller->countdown.cell().state().pending, std::nullopt);
  EXPECT_TRUE(calls_since_start().empty());
}

TEST_F(AssistantCountdownTest, TheWindowlessControllerKeepsTheCountdown) {
  auto host = AssistantHost::create(nullptr, {true, false});
  // It reads the wall clock: the meeting starts a minute from the real now.
  const double now = now_seconds();
  // The same now is used for the start and for the time of the update, so exactly 60 seconds
  // remain whatever the real time is.
  EXPECT_EQ(host->update_countdown(app, {"m-1"}, PendingMeeting{"m-1", "Standup", now + 60}, now),
            (CountdownOutcome{60s, WindowPhase::Entered}));
  EXPECT_TRUE(host->host_tick_signal().take());
  // The clock has moved on slightly since the update, so a little under 60 seconds remain, which
  // still rounds up to 1 minute.
  EXPECT_EQ(host->read_countdown(), (CountdownSnapshot{"Standup", 1}));
  EXPECT_EQ(host->dismiss_countdown(app).phase, WindowPhase::Left);
  EXPECT_EQ(host->read_countdown(), std::nullopt);
  host->set_ear_held_for_meeting(true);
  EXPECT_TRUE(host->ear_held_for_meeting());
}

TEST(AssistantChangeSignal, WaitersSeeTheNextVersion) {
  AssistantChangeSignal signal;
  // With a zero timeout the wait returns at once with the current version, here still 0. After
  // notify() the caller's known version 0 is out of date, and the same call returns 1.
  EXPECT_EQ(signal.wait_for_change(0, 0ms), 0u);
  signal.notify();
  EXPECT_EQ(signal.wait_for_change(0, 0ms), 1u);
}

} // namespace
} // namespace vorma::app
