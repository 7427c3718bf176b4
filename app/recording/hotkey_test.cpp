/*
 * Runs the hotkey and tray entry points against fake import, dictation and engine hooks. A table
 * puts the session in each state, sends one hotkey press or one tray stop, and compares log,
 * engine calls, parked start and events. Time comes from a clock member that the tests move by
 * hand, so the 300 ms limits are checked without waiting. Each test, and each run of the table,
 * makes its own application handle and thus a fresh hotkey state, while session and engine are
 * shared within a test and must be reset between runs.
 */
#include "app/recording/hotkey.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using namespace std::chrono_literals;
using engine::testing::StartRig;

// `running` drives both answers: a running import blocks recording and also accepts a cancel.
class TableImports : public engine::RecordingImportHooks {
public:
  bool import_blocks_recording(AppHandle&) override { return running; }
  bool request_import_cancel(AppHandle&) override {
    // Counts requests, not successes, so an idle tray stop shows up as 1 although nothing was
    // cancelled.
    ++cancel_calls;
    return running;
  }
  bool running = false;
  int cancel_calls = 0;
};

// Accepts every toggle and uses no clock time, which makes the measured hold equal to what the
// test adds to the clock.
class FakeDictation : public engine::RecordingDictationHooks {
public:
  bool dictation_active() override { return active; }
  bool dictation_toggle(AppHandle&) override {
    active = !active;
    ++toggles;
    return true;
  }
  bool end_dictation_hold(AppHandle&) override {
    // Answers whether there was a dictation to end, so a hold that finds none reports false.
    const bool was = active;
    active = false;
    ++holds_ended;
    return was;
  }
  bool active = false;
  int toggles = 0;
  int holds_ended = 0;
};

class Hotkeys : public StartRig {
protected:
  // A handle of its own per case: its registrations (imports, the hotkey
  // clock) are the case's.
  std::unique_ptr<AppHandle> handle(std::shared_ptr<TableImports> imports) {
    auto h = std::make_unique<AppHandle>(shell, runtime);
    h->register_state(state);
    h->manage<engine::SpeechEngine>(engine);
    h->manage(app.managed<engine::StartHooks>());
    h->manage<engine::RecordingImportHooks>(std::move(imports));
    h->manage<engine::RecordingDictationHooks>(dictation);
    // The lambda reads the fixture's `clock` at each call, so changing that member moves time for
    // the handler. A new state also has no earlier press that could debounce this one.
    h->manage(std::make_shared<HotkeyState>([this] { return clock; }));
    return h;
  }
  // Undoes what the setups and the previous run left behind: session, busy count, parked start,
  // meeting rows and the engine's recorded calls. Without it `stage` would find the session taken
  // and the counts would add up across runs.
  void back_to_idle() {
    session::reset_session(*state->session);
    state->session->lock_session()->busy = 0;
    (void)state->session->pending().take_pending_start();
    exec("DELETE FROM meeting");
    engine->starts.clear();
    engine->stops.clear();
  }
  // Parks either a resume with its last flag set, which a cancel leaves in place, or a plain
  // recording start, which a cancel removes.
  void park(bool keep_armed) {
    if (keep_armed) {
      add_meeting(kEnded, "ended");
      ASSERT_TRUE(state->session->pending().set_pending_start(
          session::PendingResume{kEnded, std::nullopt, true}));
    } else {
      add_meeting(kStarting, "starting");
      ASSERT_TRUE(state->session->pending().set_pending_start(
          session::PendingRecording{engine::starting_row_start(kStarting), {}}));
    }
  }
  // Leaves the session begun but without a live meeting, the state between start and recording.
  void stage() {
    ASSERT_TRUE(
        session::begin_session_if_idle(*state->session, engine::starting_row_start(kStarting), {}));
  }
  void go_live() {
    // Runs before the lock below is taken, because `stage` works through the registry itself.
    stage();
    auto session = state->session->lock_session();
    session::GoLive live;
    live.meeting_id = kStarting;
    session::go_live(*session, live);
  }

  const std::string kStarting = "9f1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
  const std::string kEnded = "af1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
  HotkeyState::Clock::time_point clock{};
  std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
};

// The recording hotkey and the tray's stop item in each state of the session.
TEST_F(Hotkeys, TheToggleAndTheTrayStopActAsTheirTableSays) {
  struct Effect {
    const char* log; // nullptr: none expected
    std::size_t engine_starts;
    std::size_t engine_stops;
    bool still_parked;
    int import_cancels;
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    bool import_running;
    Effect hotkey;
    Effect tray;
  };
  // In the kept-armed case the cancel declines, so the hotkey starts a recording with the resume
  // still parked, and the tray goes on to ask the import and then the engine. When idle, the tray
  // likewise ends with one cancel request and one engine stop. A running import takes the tray's
  // cancel, so the engine is left alone.
  const Case cases[] = {
      {"idle",
       [] {},
       false,
       {"Recording toggled: started", 1, 0, false, 0},
       {nullptr, 0, 1, false, 1}},
      {"parked",
       [&] { park(false); },
       false,
       {"Recording toggled: parked start cancelled", 0, 0, false, 0},
       {"Stop requested: parked start cancelled", 0, 0, false, 0}},
      {"parked, kept armed",
       [&] { park(true); },
       false,
       {"Recording toggled: started", 1, 0, true, 0},
       {nullptr, 0, 1, true, 1}},
      {"starting",
       [&] { stage(); },
       false,
       {"Manual start: session already active", 0, 0, false, 0},
       {nullptr, 0, 1, false, 1}},
      {"recording",
       [&] { go_live(); },
       false,
       {"Stop requested: record toggle", 0, 1, false, 0},
       {nullptr, 0, 1, false, 1}},
      {"import running",
       [&] { state->session->lock_session()->busy = 1; },
       true,
       {"Recording toggled: refused import=yes", 0, 0, false, 0},
       {nullptr, 0, 0, false, 1}},
  };
  for (const auto& c : cases) {
    // The two triggers run separately from the same starting state, since either one may change
    // the session.
    for (const bool tray : {false, true}) {
      SCOPED_TRACE(fmt::format("{} / {}", c.name, tray ? "tray stop" : "hotkey"));
      back_to_idle();
      c.setup();
      auto imports = std::make_shared<TableImports>();
      imports->running = c.import_running;
      auto h = handle(imports);
      // Drops events from the setup, so the check at the end sees those of the action alone.
      forget_events();
      vorma::testing::LogCapture logs;
      if (tray)
        tray_stop_recording(*h);
      else
        on_hotkey_action(*h, HotkeyAction::RecordingToggle, KeyState::Pressed);

      const Effect& e = tray ? c.tray : c.hotkey;
      if (e.log) {
        EXPECT_TRUE(logs.contains(e.log));
      }
      EXPECT_EQ(engine->started().size(), e.engine_starts);
      EXPECT_EQ(engine->stops.size(), e.engine_stops);
      if (e.engine_stops) {
        EXPECT_EQ(engine->stops[0], engine::StopReason::User);
      }
      EXPECT_EQ(state->session->pending().has_pending_start(), e.still_parked);
      EXPECT_EQ(imports->cancel_calls, e.import_cancels);
      // Expected for the hotkey with an import running; the tray cancels the import and sends no
      // such event.
      EXPECT_EQ(emitted("import:blocked-record null"), !tray && c.import_running);
    }
  }
}

// The limit counts from the last accepted press and is exact: 649 - 350 = 299 ms is dropped, while
// 650 - 350 = 300 ms passes. The press at 350 ms passes because the dropped one at 200 ms did not
// restart the count.
TEST_F(Hotkeys, PressesWithin300msAreDebounced) {
  auto h = handle(std::make_shared<TableImports>());
  struct Press {
    std::chrono::milliseconds at;
    bool accepted;
  };
  // Each accepted press toggles: start, stop, start.
  const Press presses[] = {
      {0ms, true}, {200ms, false}, {350ms, true}, {649ms, false}, {650ms, true}};
  const auto origin = clock;
  std::size_t accepted = 0;
  for (const auto& p : presses) {
    SCOPED_TRACE(p.at.count());
    clock = origin + p.at;
    vorma::testing::LogCapture logs;
    on_hotkey_action(*h, HotkeyAction::RecordingToggle, KeyState::Pressed);
    EXPECT_EQ(logs.contains("Hotkey press debounced"), !p.accepted);
    accepted += p.accepted;
    // An accepted press adds one start or one stop and a dropped one adds neither, so the sum
    // follows the accepted count.
    EXPECT_EQ(engine->started().size() + engine->stops.size(), accepted);
    // Starts and stops are equal after a stop, here 1 and 1 from the press at 350 ms. The reset
    // lets the press at 650 ms start again instead of stopping a second time.
    if (!engine->stops.empty() && engine->stops.size() == engine->started().size())
      session::reset_session(*state->session); // the stop's effect, which the fake does not have
  }
  // A release of the recording hotkey does nothing.
  clock += 1s;
  // The clock has moved a second past the last press, so the debounce cannot be what keeps this
  // release quiet.
  on_hotkey_action(*h, HotkeyAction::RecordingToggle, KeyState::Released);
  EXPECT_EQ(engine->started().size() + engine->stops.size(), accepted);
}

TEST_F(Hotkeys, DictationHeldIsPushToTalkAndATapKeepsRunning) {
  auto h = handle(std::make_shared<TableImports>());
  struct Case {
    std::chrono::milliseconds held;
    bool running_after;
  };
  // The hold runs first and ends its dictation at the release. The 100 ms tap comes second and
  // leaves one running for the steps after the loop.
  for (const Case c : {Case{1000ms, false}, Case{100ms, true}}) {
    SCOPED_TRACE(c.held.count());
    // Makes the press start a dictation, which push-to-talk requires.
    dictation->active = false;
    vorma::testing::LogCapture logs;
    on_hotkey_action(*h, HotkeyAction::Dictation, KeyState::Pressed);
    EXPECT_TRUE(dictation->active);
    clock += c.held;
    on_hotkey_action(*h, HotkeyAction::Dictation, KeyState::Released);
    EXPECT_EQ(dictation->active, c.running_after);
    EXPECT_TRUE(logs.contains(
        fmt::format("started_session=true, push_to_talk={})", c.held >= kHotkeyHold)));
  }
  // The next tap of the one left running ends it at the press; its release does nothing more.
  const int ended = dictation->holds_ended;
  on_hotkey_action(*h, HotkeyAction::Dictation, KeyState::Pressed);
  EXPECT_FALSE(dictation->active);
  // Far longer than the threshold, yet the release must not end a hold, because this press stopped
  // a dictation and did not start one.
  clock += 1s;
  on_hotkey_action(*h, HotkeyAction::Dictation, KeyState::Released);
  EXPECT_EQ(dictation->holds_ended, ended);
  // A release without a press is ignored.
  on_hotkey_action(*h, HotkeyAction::Dictation, KeyState::Released);
  // Two toggles come from the loop and one from the tap after it; releases add none.
  EXPECT_EQ(dictation->toggles, 3);
}

// No meeting is live, so the handler logs and returns before it queues a task for the desktop
// hook.
TEST_F(Hotkeys, TheScreenshotHotkeyWithNothingLiveOnlyLogs) {
  auto h = handle(std::make_shared<TableImports>());
  vorma::testing::LogCapture logs;
  on_hotkey_action(*h, HotkeyAction::Screenshot, KeyState::Pressed);
  EXPECT_TRUE(logs.contains("Screenshot hotkey pressed but no active recording — ignoring"));
}

TEST_F(Hotkeys, DictationChecksAnswerTheRecordingsBlock) {
  auto h = handle(std::make_shared<TableImports>());
  const DictationBlock active{"meetingActive", std::nullopt};
  stage(); // starting, not live
  EXPECT_EQ(dictation_block_by_session(*h), active);
  back_to_idle();
  go_live();
  // The recording is live, but the engine reports no open microphone, so the default block stays.
  // Setting the flag below is what lifts it.
  EXPECT_EQ(dictation_block_by_session(*h), active); // no microphone to lend
  engine->capturing_mic = true;
  EXPECT_EQ(dictation_block_by_session(*h), std::nullopt);
  // The rig's state has no download in progress, so the stage falls through to "warming".
  EXPECT_EQ(dictation_block_by_model(*h), (DictationBlock{"notReady", "warming"}));
}

} // namespace
} // namespace vorma::app::recording
