/*
 * Checks the presence operations, which show, hide and build the ear and bubble windows, by
 * comparing the window steps they ask for with an expected list. The fixture wires a recording
 * fake for the windows, a fake microphone and a real press side into one WindowParts that the app
 * manages. Cases then call the operations directly, or send them through the presence worker and
 * drain it before looking. A build goes through in two halves: show_ear starts it, and the case
 * later adds the windows to the shell and calls the kept callback itself.
 */
#include "app/agent_window/window/presence.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/agent_window/ear_presence.h"
#include "app/agent_window/ears/testing/fake_question_mic.h"
#include "app/agent_window/listening_state.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/press.h"
#include "app/agent_window/stay/worker.h"
#include "app/agent_window/testing/recording_assistant.h"
#include "app/agent_window/window/parts.h"
#include "app/dictation/dictation_manager.h"
#include "app/session/session.h"

namespace vorma::app::agent_window {
namespace {

// The window steps, written down; the build waits until the test finishes it.
class FakeWindows final : public PresenceWindows {
public:
  Status start_build(AppHandle&, std::shared_ptr<WindowParts>,
                     std::function<void(bool)> done) override {
    // Keeps the callback instead of calling it, so the build stays under way until a case calls
    // finish. A second start replaces the kept callback.
    note("start_build");
    finish = std::move(done);
    return build_answer;
  }
  void replace_ear(AppHandle&, WindowParts&) override { note("replace_ear"); }
  Status show_ear(AppHandle&) override { return note("show_ear"), Status{}; }
  void hide_ear(AppHandle&) override { note("hide_ear"); }
  void save_places(WindowParts&) override { note("save_places"); }
  void show_bubble(AppHandle&, WindowParts&, bool focus) override {
    note(focus ? "show_bubble(focus)" : "show_bubble");
  }
  void hide_bubble(AppHandle&, WindowParts&) override { note("hide_bubble"); }
  void second_hide(AppHandle&, WindowParts&) override { note("second_hide"); }
  void apply_float(AppHandle&, WindowParts&, bool on_top) override {
    note(on_top ? "float(on)" : "float(off)");
  }

  std::vector<std::string> calls() {
    // Returns a copy made under the lock, so a case can compare it while the worker may still be
    // adding steps.
    std::lock_guard lock(mutex);
    return calls_;
  }
  void forget() {
    std::lock_guard lock(mutex);
    calls_.clear();
  }

  // What the next start_build returns; set it before the show that should see a failed start.
  Status build_answer{};
  // Empty until start_build has run: calling it earlier throws std::bad_function_call.
  std::function<void(bool)> finish;

private:
  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex;
  std::vector<std::string> calls_;
};

// The real press side: a hold is taken at the first sequence.
struct HeldPress {
  std::shared_ptr<PressSide> side = std::make_shared<PressSide>(real_listening_clock());
  void hold() { side->hold(0); }
  bool held() const { return side->is_press_held(); }
};

class PresenceOperations : public testing::AssistantCommandTest {
protected:
  PresenceOperations() {
    // Only the listening part is made by the fixture, in the initialiser of parts; the presence
    // part is already there in a new WindowParts. Member initialisers run before this body, so the
    // fake, the microphone and the press side exist when they are linked in.
    parts->presence->windows = windows;
    parts->listening->mic = mic;
    parts->listening->press = press.side;
    app.manage<WindowParts>(parts);
  }
  // A build the test left unfinished holds the parts, which hold the fake.
  ~PresenceOperations() override { windows->finish = nullptr; }

  // Both windows exist, the ear shown.
  void windows_up() {
    // Both windows are added first, so show_ear finds them and needs no build. The steps and
    // assistant calls it causes are then forgotten, which lets a case expect only what its own
    // operation does.
    shell.add_window(std::string("agent-ear"));
    shell.add_window(std::string("agent"));
    show_ear(app, parts);
    windows->forget();
    assistant->forget_calls();
  }
  std::size_t turn_lists_sent() const { return count_events("agent:turns"); }
  // The assistant's calls that change something (the look's reads run as tasks).
  std::vector<std::string> assistant_actions() const {
    // Keeps just these three names, in the order they were called, so reads that happen to run at
    // the same time cannot disturb an exact comparison.
    std::vector<std::string> out;
    for (const std::string& call : assistant->calls())
      if (call == "stop_current_turn" || call == "next_steps" || call == "prepare_press")
        out.push_back(call);
    return out;
  }
  void enable_ear() {
    // Starts from the settings in force, so whatever a case has set up before stays as it was.
    settings::Settings on = now();
    on.agent_window_enabled = true;
    use_settings(on);
  }

  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<testing::FakeQuestionMic> mic = std::make_shared<testing::FakeQuestionMic>();
  HeldPress press;
  std::shared_ptr<WindowParts> parts = [] {
    auto made = std::make_shared<WindowParts>();
    // The constructor writes through parts->listening, so it has to be made here first.
    made->listening = std::make_shared<Listening>();
    return made;
  }();
};

// Waits until the presence worker has run everything sent before.
void drain_presence_worker(AppHandle& app) {
  // The promise lives on this stack, and the wait keeps it alive until the job has set it. The
  // wait has no time limit: a job that is never run hangs the test.
  std::promise<void> drained;
  send_presence_job(app, "drain", [&drained](AppHandle&) { drained.set_value(); });
  drained.get_future().wait();
}

TEST_F(PresenceOperations, TheWorkerShowsTheEarAtStartUpAndTheTrayAsksAndPutsItAway) {
  enable_ear();
  shell.add_window(std::string("agent-ear"));
  shell.add_window(std::string("agent"));
  register_presence_worker(app);
  wake_presence_worker(app, PresenceReason::Boot);
  drain_presence_worker(app);
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"replace_ear", "show_ear"}));
  EXPECT_TRUE(parts->presence->ear_shown);

  windows->forget();
  // The ear is already up here, yet a show asked for by the tray places and shows it again before
  // the bubble comes up with the focus.
  presence_show(app, /*focus=*/true);
  drain_presence_worker(app);
  EXPECT_EQ(windows->calls(),
            (std::vector<std::string>{"replace_ear", "show_ear", "show_bubble(focus)"}));

  windows->forget();
  presence_hide(app);
  drain_presence_worker(app);
  EXPECT_TRUE(parts->presence->put_away);
  EXPECT_FALSE(parts->presence->ear_shown);
  // Put away: being used does not bring it back.
  wake_presence_worker(app, PresenceReason::Used);
  drain_presence_worker(app);
  // Nothing was forgotten between the hide and the wake, so a list of just the three hide steps
  // also proves that the wake for Used added none.
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"hide_ear", "hide_bubble", "second_hide"}));
}

// The second show arrives while the first one's build is under way and must not start another, so
// the list holds a single start_build.
TEST_F(PresenceOperations, ShowingTheEarWhileTheWindowsAreBuiltWaitsForTheBuild) {
  show_ear(app, parts);
  show_ear(app, parts);
  EXPECT_EQ(windows->calls(), std::vector<std::string>{"start_build"});
  EXPECT_FALSE(parts->presence->ear_shown);

  // The fake build creates nothing. The windows have to be in the shell before finish reports
  // success, as they would be after a real build.
  shell.add_window(std::string("agent-ear"));
  shell.add_window(std::string("agent"));
  windows->finish(true);
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"start_build", "replace_ear", "show_ear"}));
  EXPECT_TRUE(parts->presence->ear_shown);
  EXPECT_TRUE(parts->bubble->keep);
}

// Three requests with focus false, true and false end in one show_bubble(focus). Once one of them
// has asked for the focus, a later request without it does not take it back, and the bubble is
// shown once, after the ear.
TEST_F(PresenceOperations, BubbleRequestsDuringTheBuildMergeTheirFocus) {
  show_ear(app, parts);
  open_bubble(app, parts, /*focus=*/false);
  open_bubble(app, parts, /*focus=*/true);
  open_bubble(app, parts, /*focus=*/false);
  shell.add_window(std::string("agent-ear"));
  shell.add_window(std::string("agent"));
  windows->finish(true);
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"start_build", "replace_ear", "show_ear",
                                                        "show_bubble(focus)"}));
}

TEST_F(PresenceOperations, ALeaveDuringTheBuildLeavesTheBuiltWindowsHidden) {
  show_ear(app, parts);
  leave_windows(app, parts);
  open_bubble(app, parts, /*focus=*/true); // nobody wants the ear: dropped
  shell.add_window(std::string("agent-ear"));
  windows->finish(true);
  // Only the showing steps are ruled out, because the leave may add hide steps of its own to the
  // list.
  for (const std::string& call : windows->calls()) {
    EXPECT_NE(call, "show_ear");
    EXPECT_NE(call, "show_bubble(focus)");
  }
  EXPECT_FALSE(parts->presence->ear_shown);
  // A later show finds the windows and shows the ear at once.
  shell.add_window(std::string("agent"));
  // With the second window added, both exist, so the expected list has no start_build in it.
  windows->forget();
  show_ear(app, parts);
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"replace_ear", "show_ear"}));
}

// Two starts are expected here, while two shows during a running build give one. A start that
// fails must therefore not leave the build marked as under way, or the ear could not be shown
// again. The callback is not called in either try.
TEST_F(PresenceOperations, AFailedBuildStartIsTriedAgainByTheNextShow) {
  windows->build_answer = fail("no threads");
  show_ear(app, parts);
  windows->build_answer = {};
  show_ear(app, parts);
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"start_build", "start_build"}));
}

// Each case sets one holder, and the reset at the end of the loop clears all five, so a refusal
// can come only from the holder named in the trace. The same call succeeding after the loop shows
// that the resets were complete and that nothing else held the ear.
TEST_F(PresenceOperations, LeavingWhenIdleBacksOffForWhateverHoldsTheEar) {
  struct Case {
    const char* holder;
    std::function<void()> hold;
  };
  const std::vector<Case> cases = {
      {"an open bubble", [this] { parts->bubble->shown = true; }},
      {"a held press", [this] { press.hold(); }},
      {"a running latch", [this] { assistant->latch_open = LatchReading{}; }},
      {"a listening microphone", [this] { mic->listening = true; }},
      {"a current turn", [this] { assistant->state_answer = TurnState::working(TurnKind::Asked); }},
  };
  windows_up();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    c.hold();
    EXPECT_FALSE(leave_if_idle(app, parts));
    EXPECT_TRUE(parts->presence->ear_shown);
    // A refused leave takes no window step at all, so the list stays empty through the loop
    // without being forgotten between cases.
    EXPECT_TRUE(windows->calls().empty());
    parts->bubble->shown = false;
    press.side->set_idle();
    mic->listening = false;
    assistant->latch_open.reset();
    assistant->state_answer = TurnState::idle();
  }
  EXPECT_TRUE(leave_if_idle(app, parts));
  EXPECT_FALSE(parts->presence->ear_shown);
  // This leave saves the places and has no second hide. The unconditional leave does the reverse:
  // it ends with second_hide and does not save the places.
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"hide_ear", "hide_bubble", "save_places"}));
}

TEST_F(PresenceOperations, OnlyALeaveWithTheBubbleDownResendsItsTurns) {
  windows_up();
  // up is a different flag from shown: shown makes leave_if_idle back off, while up does not, as
  // the ASSERT_TRUE below relies on.
  parts->bubble->up = true;
  ASSERT_TRUE(leave_if_idle(app, parts));
  EXPECT_EQ(turn_lists_sent(), 0u);
  EXPECT_FALSE(parts->presence->turns_stale);

  show_ear(app, parts);
  leave_windows(app, parts);
  // The count runs on through the case: 0 after the idle leave, 1 after this leave, and 2 after
  // the next show, which also clears turns_stale.
  EXPECT_EQ(turn_lists_sent(), 1u);
  EXPECT_TRUE(parts->presence->turns_stale);
  // The next show sends the list again before the ear is up.
  show_ear(app, parts);
  EXPECT_EQ(turn_lists_sent(), 2u);
  EXPECT_FALSE(parts->presence->turns_stale);
}

TEST_F(PresenceOperations, TheUnconditionalLeaveStopsEverythingAndHidesTheBubbleTwice) {
  windows_up();
  parts->bubble->up = true;
  // A held press would make leave_if_idle back off; leave_windows goes ahead and ends the hold.
  press.hold();
  leave_windows(app, parts);
  EXPECT_FALSE(parts->presence->ear_shown);
  EXPECT_FALSE(parts->bubble->up);
  EXPECT_FALSE(parts->bubble->keep);
  EXPECT_FALSE(press.held());
  EXPECT_EQ(mic->stops, 1);
  // The order matters to the comparison: the current turn is stopped before next_steps is called.
  EXPECT_EQ(assistant_actions(), (std::vector<std::string>{"stop_current_turn", "next_steps"}));
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"hide_ear", "hide_bubble", "second_hide"}));
}

TEST_F(PresenceOperations, TheTraysHideOpensTheBubbleForAWorkingTurn) {
  set_up_assistant();
  enable_ear();
  windows_up();
  assistant->state_answer = TurnState::working(TurnKind::Asked);
  hide_until_next_meeting(app, parts);
  // With a turn working, the hide is turned into a bubble shown without the focus; the ear stays
  // and put_away is not set. Once the turn is idle, the same call really puts the windows away.
  EXPECT_EQ(windows->calls(), std::vector<std::string>{"show_bubble"});
  EXPECT_TRUE(parts->presence->ear_shown);
  EXPECT_FALSE(parts->presence->put_away);

  windows->forget();
  assistant->state_answer = TurnState::idle();
  hide_until_next_meeting(app, parts);
  EXPECT_TRUE(parts->presence->put_away);
  EXPECT_FALSE(parts->presence->ear_shown);
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"hide_ear", "hide_bubble", "second_hide"}));
}

TEST_F(PresenceOperations, TheTraysHideLeavesAMeetingWithItsOwnAssistantAlone) {
  set_up_assistant();
  enable_ear();
  windows_up();
  {
    // The guard is released at the closing brace, so the session is unlocked again when
    // hide_until_next_meeting runs.
    auto session = state->session->lock_session();
    session->meeting_id = "m-1";
    session->last_meeting_id = "m-1";
  }
  hide_until_next_meeting(app, parts);
  EXPECT_TRUE(windows->calls().empty());
  EXPECT_TRUE(parts->presence->ear_shown);
}

TEST_F(PresenceOperations, AMeetingHasAnAssistantOnlyWhenItsChoiceResolvesToOne) {
  set_up_assistant();
  // Makes a live meeting with the given choice. No choice and "ws-1" both resolve to an assistant;
  // "none" and an id that names no workspace do not.
  const auto live = [this](std::optional<std::string> choice) {
    auto session = state->session->lock_session();
    session->meeting_id = "m-1";
    session->last_meeting_id = "m-1";
    session->agent_workspace_choice = std::move(choice);
  };
  live(std::nullopt);
  EXPECT_TRUE(live_meeting_has_assistant(app));
  live("ws-1");
  EXPECT_TRUE(live_meeting_has_assistant(app));
  live("none");
  EXPECT_FALSE(live_meeting_has_assistant(app));
  live("gone");
  EXPECT_FALSE(live_meeting_has_assistant(app));
  live(std::nullopt);
  // Only meeting_id is reset, and last_meeting_id keeps "m-1", so a past meeting alone must not
  // count as live. The temporary guard unlocks at the end of the statement.
  state->session->lock_session()->meeting_id.reset(); // the meeting ended
  EXPECT_FALSE(live_meeting_has_assistant(app));
}

TEST_F(PresenceOperations, ARefusalShowsForThreeSeconds) {
  // The refusal is set at some moment between before and after, so its end lies between before +
  // kRefusalShown and after + kRefusalShown. Asking at before + 2900 ms is thus surely within the
  // three seconds, and asking at after + kRefusalShown is surely past them, however slow the
  // machine is.
  const auto before = std::chrono::steady_clock::now();
  show_refusal(app, *parts, 4);
  EXPECT_EQ(shown_refusal(*parts, before), 4);
  show_refusal(app, *parts, 6); // the later kind and deadline win
  const auto after = std::chrono::steady_clock::now();
  EXPECT_EQ(shown_refusal(*parts, before + std::chrono::milliseconds(2900)), 6);
  EXPECT_EQ(shown_refusal(*parts, after + kRefusalShown), kNoShownRefusal);
  clear_refusal(app, *parts);
  // Asked at a time when a refusal did show earlier, so the empty answer comes from the clearing
  // and not from the clock.
  EXPECT_EQ(shown_refusal(*parts, before), kNoShownRefusal);
}

TEST_F(PresenceOperations, TheAlwaysOnTopSettingFloatsTheWindows) {
  settings::Settings before = now();
  settings::Settings after = before;
  // Flips whatever the default is, so the case holds for either one. The second call passes equal
  // settings and must add no step, which is why a single entry is expected.
  after.agent_window_always_on_top = !before.agent_window_always_on_top;
  presence_follow_settings(app, before, after);
  presence_follow_settings(app, after, after);
  EXPECT_EQ(windows->calls(), std::vector<std::string>{
                                  after.agent_window_always_on_top ? "float(on)" : "float(off)"});
}

TEST_F(PresenceOperations, AChangedAssistantOfTheLiveMeetingStopsItsTurn) {
  set_up_assistant();
  settings::Settings before = now();
  {
    auto session = state->session->lock_session();
    session->meeting_id = "m-1";
    session->last_meeting_id = "m-1";
  }
  settings::Settings renamed = before;
  renamed.agents.identity->name = "Bea"; // the same assistant
  presence_follow_settings(app, before, renamed);
  EXPECT_TRUE(assistant_actions().empty());

  // Here the active workspace changes and the meeting was given no choice of its own, so the
  // assistant it resolves to changes too and the turn is stopped. The new name above left the
  // workspace alone and stopped nothing.
  settings::Settings moved = before;
  moved.agents.workspaces.push_back(settings::testing::workspace("ws-2", "/var"));
  moved.agents.active_id = "ws-2";
  presence_follow_settings(app, before, moved);
  EXPECT_EQ(assistant_actions(), std::vector<std::string>{"stop_current_turn"});
}

} // namespace
} // namespace vorma::app::agent_window
