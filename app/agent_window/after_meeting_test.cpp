/*
 * Runs the after-meeting work against a real library database, with a fake assistant that records
 * what it is asked and a clock that moves only when the wait sleeps. A test pins the session to
 * meeting m1, triggers the work directly or through the post-stop job, and drains the blocking
 * thread before looking at results. The outcome is read from four places: the session's pin, the
 * assistant's recorded calls, the agent:profile events and the presence wakes. A released pin
 * comes with one profile event and one Ended wake, so their counts show how often a release
 * happened.
 */
#include "app/agent_window/after_meeting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/recording_hooks.h"
#include "app/agent_window/testing/recording_assistant.h"
#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/persistence/post_stop.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "agent_window::after_meeting";

// Records the wake reasons instead of acting on them. The lock is needed because wakes come from
// the blocking thread and from the test's own threads, while the test reads the list from its main
// thread.
class HeardWorker final : public PresenceWorker {
public:
  void hold_for_upcoming(bool) override {}
  bool wake(PresenceReason reason) override {
    std::lock_guard lock(mutex_);
    heard_.push_back(reason);
    return true;
  }
  std::vector<PresenceReason> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<PresenceReason> heard_;
};

// Stands in for a running import. The flag is atomic because a test may change it while a blocking
// task polls it.
class ImportRunning final : public engine::ImportActivity {
public:
  bool import_in_progress() override { return running; }
  std::atomic<bool> running = false;
};

// A clock that only moves when the wait sleeps; `on_sleep` sees each step.
struct SteppedClock {
  std::atomic<std::int64_t> ms{0};
  std::atomic<int> sleeps{0};
  std::function<void(int)> on_sleep;

  MicrophoneWait wait() {
    MicrophoneWait w;
    // The lambdas keep a pointer to this clock, so it must outlive each wait made from it and must
    // not be moved.
    w.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)); };
    w.sleep = [this](std::chrono::milliseconds step) {
      // The time advances before on_sleep runs, so the callback sees the clock as it stands after
      // the step; its argument counts sleeps from 1.
      ms += step.count();
      const int n = ++sleeps;
      if (on_sleep) on_sleep(n);
    };
    return w;
  }
};

// A stopped meeting in a real library, the session still pinned to it, the
// assistant's settings written by the settings page's commands, and the
// recording hooks registered as start-up registers them.
class AfterMeetingTest : public testing::AssistantCommandTest {
protected:
  // Registers the hooks, the presence worker and the import activity under their interface types,
  // which is how the code under test finds the fakes.
  AfterMeetingTest() {
    auto opened = database::open_library_database(library_dir.path());
    EXPECT_TRUE(opened) << opened.error().message;
    if (opened) state->db = *opened;
    app.manage<engine::RecordingAssistantHooks>(hooks);
    app.manage<PresenceWorker>(presence);
    app.manage<engine::ImportActivity>(imports);
  }
  // Shut down before the members go, since tasks on the blocking thread may still use the clock,
  // the presence worker and the import flag.
  ~AfterMeetingTest() override { runtime.shutdown(); }

  void exec(std::string_view sql) {
    auto writer = state->db->lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }
  // The meeting's row (with its stored pin) and the session's pin on it.
  void stopped_meeting(std::string_view row_pin = "NULL",
                       std::optional<std::string> choice = std::nullopt) {
    // row_pin is pasted in as SQL, so a text value must bring its own quotes: 'gone' is a
    // workspace id, while NULL means the row has no pin of its own.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, agentWorkspaceId) VALUES ('m1', 1, {})",
                     row_pin));
    auto session = state->session->lock_session();
    session->last_meeting_id = "m1";
    session->agent_workspace_choice = std::move(choice);
  }
  std::optional<std::string> pin() {
    auto session = state->session->lock_session();
    return session->last_meeting_id;
  }
  void new_recording_live(bool live) {
    auto session = state->session->lock_session();
    // Only meeting_id changes. last_meeting_id stays at m1, which gives the state of a new
    // recording starting while the old meeting is still pinned.
    session->meeting_id = live ? std::optional<std::string>("m2") : std::nullopt;
  }
  // The assistant set up (window on, identity, one folder); the workspace id.
  std::string set_up() {
    // The window is switched on as well, because an identity and a folder alone do not make the
    // assistant ready.
    EXPECT_TRUE(state->settings->update_settings(Json{{"agentWindowEnabled", true}}));
    return write_assistant("Ada", workspace_dir.path().string());
  }
  // What the after-meeting work asked of the assistant.
  Calls actions() const {
    // Keeps the check, start and open calls and drops the others the fake records, so an empty
    // list means no action was asked for.
    Calls out;
    for (const auto& call : assistant->calls())
      if (call.starts_with("check_") || call.starts_with("start_") || call.starts_with("open_"))
        out.push_back(call);
    return out;
  }
  std::vector<OrderedJson> profiles_sent() const {
    std::vector<OrderedJson> out;
    for (const auto& e : shell.emitted())
      if (e.event == "agent:profile") out.push_back(e.payload);
    return out;
  }
  // Every task queued on the one blocking thread so far has run.
  void drain_blocking() {
    // Works because the runtime has a single blocking thread that takes tasks in order: once this
    // marker runs, the tasks queued before it are done. Work queued later is not covered.
    std::promise<void> reached;
    runtime.spawn_blocking([&reached] { reached.set_value(); });
    reached.get_future().wait();
  }
  bool logged(log::Level level, std::string_view message) const {
    return std::ranges::any_of(logs.lines(), [&](const auto& line) {
      return line.level == level && line.target == kTarget && line.message == message;
    });
  }
  // The generation 4 is expected again as the last argument of start_end_of_meeting_turn, which
  // shows that it travels with the meeting.
  engine::PostStopJob post_stop_job() {
    return engine::PostStopJob{.claim = std::nullopt,
                               .meeting_id = "m1",
                               .generation = 4,
                               .meeting_dir = library_dir.path() / "m1",
                               .mix_done = nullptr,
                               .offset = 0,
                               .audio_recording_enabled = true};
  }

  ::vorma::testing::TempFolder library_dir{"vorma-after-meeting"};
  ::vorma::testing::TempFolder workspace_dir{"vorma-after-meeting-ws"};
  // Must be declared before hooks, whose initializer calls clock.wait() and keeps lambdas pointing
  // at this member.
  SteppedClock clock;
  std::shared_ptr<AssistantRecordingHooks> hooks =
      std::make_shared<AssistantRecordingHooks>(clock.wait());
  std::shared_ptr<HeardWorker> presence = std::make_shared<HeardWorker>();
  std::shared_ptr<ImportRunning> imports = std::make_shared<ImportRunning>();
  ::vorma::testing::LogCapture logs;
};

TEST_F(AfterMeetingTest, WithoutTheWindowAnIdentityOrAFolderTheStopOnlyLetsTheMeetingGo) {
  struct Case {
    const char* name;
    bool window;
    bool identity;
    bool folder;
  };
  const std::vector<Case> cases = {
      {"window off", false, true, true},
      {"no identity", true, false, true},
      {"no folder", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from default settings again, so a name or folder added by an earlier case cannot
    // complete the setup of this one.
    use_settings(settings::default_settings());
    EXPECT_TRUE(state->settings->update_settings(Json{{"agentWindowEnabled", c.window}}));
    const Json name = {{"patch", {{"name", "Ada"}}}};
    const Json folder = {{"dir", workspace_dir.path().string()}};
    if (c.identity) {
      ASSERT_TRUE(dispatch("settings_patch_agent_identity", name, "main").ok);
    }
    if (c.folder) {
      ASSERT_TRUE(dispatch("settings_add_agent_workspace", folder, "main").ok);
    }
    // Clears the previous case's m1 so that stopped_meeting can insert it again.
    exec("DELETE FROM meeting");
    stopped_meeting();
    assistant->forget_calls();
    // Events pile up over the cases, so the check below compares with the count before this stop.
    const std::size_t sent = profiles_sent().size();

    engine::post_stop_work(app, post_stop_job());
    drain_blocking();
    EXPECT_EQ(pin(), std::nullopt);
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(profiles_sent().size(), sent + 1);
  }
  // The worker is shared by the three cases, and each of them releases the pin once.
  EXPECT_EQ(presence->heard(), std::vector<PresenceReason>(3, PresenceReason::Ended));
}

TEST_F(AfterMeetingTest, AStopRunsTheWriteUpAndTheLatchAndAWorkingTurnKeepsThePin) {
  const std::string ws = set_up();
  stopped_meeting();
  // The fake claims a write-up turn is already working, so the release attempts at the end of both
  // tasks leave the pin alone.
  assistant->state_answer = TurnState::working(TurnKind::Wrap);

  engine::post_stop_work(app, post_stop_job());
  drain_blocking();
  Calls done = actions();
  // Sorted because the test does not fix which of the two tasks runs first. One backend check is
  // expected, not two, since the latch path skips it.
  std::ranges::sort(done);
  EXPECT_EQ(done,
            (Calls{"check_assistant_backend(" + ws + ")", "open_post_meeting_latch(" + ws + ", m1)",
                   "start_end_of_meeting_turn(" + ws + ", m1, 4)"}));
  EXPECT_EQ(pin(), "m1");
  EXPECT_TRUE(profiles_sent().empty());

  // The turn's idle state is what lets the meeting go.
  assistant->state_answer = TurnState::idle();
  // Stands for the call made when the turn goes idle. The two earlier attempts sent nothing, so
  // exactly one profile event and one wake are expected.
  on_meeting_ended(app);
  EXPECT_EQ(pin(), std::nullopt);
  EXPECT_EQ(profiles_sent().size(), 1u);
  EXPECT_EQ(presence->heard(), std::vector<PresenceReason>{PresenceReason::Ended});
}

TEST_F(AfterMeetingTest, AMeetingWithoutAnAssistantGetsNoActionOnlyTheRelease) {
  // The assistant is fully set up here, so the missing actions come from the meeting's own row and
  // not from the settings.
  set_up();
  struct Case {
    const char* name;
    std::string_view row_pin;
    bool row;
  };
  const std::vector<Case> cases = {
      {"pinned none", "'none'", true},
      {"pinned to a gone workspace", "'gone'", true},
      {"no such meeting", "NULL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM meeting");
    stopped_meeting(c.row_pin);
    // The row goes but the session's pin stays, so the read finds no meeting while there is still
    // something to release.
    if (!c.row) exec("DELETE FROM meeting");
    assistant->forget_calls();
    run_after_meeting(app, MeetingRef{"m1", 4}, "end-of-meeting turn", true, end_of_meeting_turn);
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(pin(), std::nullopt);
  }
}

TEST_F(AfterMeetingTest, AFailedCheckOrActionIsOneLineAndTheReleaseFollows) {
  const std::string ws = set_up();
  struct Case {
    const char* name;
    bool latch;
    Status backend;
    Status action;
    Calls asked;
    std::string line;
  };
  // In the latch case this backend failure is set too, yet the log line carries the latch's own
  // refusal and no check is recorded, which shows that the check is skipped there.
  const std::string missing = "Claude Code isn't installed.";
  const std::vector<Case> cases = {
      {"the back end is not ready",
       false,
       fail(missing),
       Status{},
       {"check_assistant_backend(" + ws + ")"},
       "agent: no end-of-meeting turn: " + missing},
      {"the turn is refused",
       false,
       Status{},
       fail(std::string(kAssistantOff)),
       {"check_assistant_backend(" + ws + ")", "start_end_of_meeting_turn(" + ws + ", m1, 4)"},
       "agent: no end-of-meeting turn: " + std::string(kAssistantOff)},
      {"the latch is refused",
       true,
       fail(missing),
       fail("Nothing was said in that meeting."),
       {"open_post_meeting_latch(" + ws + ", m1)"},
       "agent: no post-meeting latch: Nothing was said in that meeting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM meeting");
    stopped_meeting();
    assistant->forget_calls();
    assistant->backend_answer = c.backend;
    // Both answers are set although a case uses just one of them, so the table needs a single
    // action column.
    assistant->wrap_answer = c.action;
    assistant->latch_answer = c.action;
    // Without this, a line logged by an earlier case could satisfy the check below.
    logs.clear();
    if (c.latch)
      run_after_meeting(app, MeetingRef{"m1", 4}, "post-meeting latch", false,
                        post_meeting_latch_action);
    else
      run_after_meeting(app, MeetingRef{"m1", 4}, "end-of-meeting turn", true, end_of_meeting_turn);
    EXPECT_EQ(actions(), c.asked);
    EXPECT_TRUE(logged(log::Level::Info, c.line));
    EXPECT_EQ(pin(), std::nullopt);
  }
}

TEST_F(AfterMeetingTest, ANewRecordingWithinTheWaitKeepsTheLatchShutAndThePin) {
  set_up();
  stopped_meeting();
  // The new recording m2 takes the microphone and stays live for the whole wait, so the wait can
  // end only by timing out.
  new_recording_live(true);
  post_meeting_latch(app, MeetingRef{"m1", 4}, clock.wait());
  EXPECT_TRUE(
      logged(log::Level::Info, "agent: no post-meeting latch: the microphone is still taken"));
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(pin(), "m1");
  // Ten seconds of 100 ms steps.
  EXPECT_EQ(clock.ms.load(), 10000);
  EXPECT_EQ(clock.sleeps.load(), 100);
}

TEST_F(AfterMeetingTest, TheLatchOpensOnceTheMicrophoneIsLetGo) {
  const std::string ws = set_up();
  stopped_meeting();
  imports->running = true;
  // The import holds the microphone for the first three looks, at 0, 100 and 200 ms, and ends
  // during the third sleep. The fourth look, at 300 ms, finds it free, hence three sleeps.
  clock.on_sleep = [this](int n) {
    if (n == 3) imports->running = false;
  };
  // Set beforehand, because the fake does not have to open anything itself: the release attempt
  // after the action sees a reading and keeps the pin.
  assistant->latch_open = LatchReading{60, false, 1.0f};
  post_meeting_latch(app, MeetingRef{"m1", 4}, clock.wait());
  EXPECT_EQ(clock.sleeps.load(), 3);
  EXPECT_EQ(actions(), Calls{"open_post_meeting_latch(" + ws + ", m1)"});
  // The open latch holds the meeting.
  EXPECT_EQ(pin(), "m1");
}

TEST_F(AfterMeetingTest, ADiscardedRecordingStillActiveIsLoggedAndALaterIdleStateLetsGo) {
  // No assistant is set up, since letting a discarded recording's meeting go does not depend on
  // one.
  stopped_meeting();
  new_recording_live(true);
  hooks->release_discarded_assistant(app);
  drain_blocking();
  EXPECT_TRUE(logged(log::Level::Info,
                     "agent: a discarded recording's assistant was not let go: the microphone was "
                     "not released within 10s"));
  EXPECT_EQ(pin(), "m1");

  // With the recording over, the microphone is free at the first look and the release goes
  // through.
  new_recording_live(false);
  clock.ms = 0;
  hooks->release_discarded_assistant(app);
  drain_blocking();
  EXPECT_EQ(pin(), std::nullopt);
  EXPECT_EQ(profiles_sent().size(), 1u);
}

TEST_F(AfterMeetingTest, ThePinStaysWhileAnythingHoldsIt) {
  // Each case can switch its hold on and off, so the same pin is seen to survive the hold and then
  // to go once it ends. The other holds are off meanwhile, which ties the result to the one under
  // test.
  struct Case {
    const char* name;
    std::function<void(bool)> hold;
  };
  const std::vector<Case> cases = {
      {"a turn working",
       [this](bool on) {
         assistant->state_answer = on ? TurnState::working(TurnKind::Asked) : TurnState::idle();
       }},
      {"a question queued",
       [this](bool on) {
         assistant->state_answer =
             on ? TurnState::running(TurnKind::Wrap, 2) : TurnState::stopped();
       }},
      {"the latch open",
       [this](bool on) {
         assistant->latch_open =
             on ? std::optional<LatchReading>(LatchReading{12, true, 0.2f}) : std::nullopt;
       }},
      {"a recording live", [this](bool on) { new_recording_live(on); }},
      {"a start under way",
       [this](bool on) {
         // A start under way is visible only in the busy count; meeting_id is still empty, so
         // checking for a live recording alone would miss it.
         auto session = state->session->lock_session();
         session->busy = on ? 1 : 0;
       }},
      {"an import running", [this](bool on) { imports->running = on; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner scope gives the lock back before on_meeting_ended takes the session lock itself.
      // The pin is set anew because the previous case ended by releasing it.
      auto session = state->session->lock_session();
      session->last_meeting_id = "m1";
    }
    // Taken before the hold, so the first attempt must leave the count as it is and the second
    // must raise it by one.
    const std::size_t sent = profiles_sent().size();
    c.hold(true);
    on_meeting_ended(app);
    EXPECT_EQ(pin(), "m1");
    EXPECT_EQ(profiles_sent().size(), sent);
    c.hold(false);
    on_meeting_ended(app);
    EXPECT_EQ(pin(), std::nullopt);
    EXPECT_EQ(profiles_sent().size(), sent + 1);
  }
}

TEST_F(AfterMeetingTest, AfterTheReleaseTheActiveWorkspaceAnswersAgain) {
  const std::string active = set_up();
  ASSERT_TRUE(
      dispatch("settings_add_agent_workspace", {{"dir", library_dir.path().string()}}, "main").ok);
  std::string other;
  // Finds the second workspace, the one that set_up did not return, to serve as the meeting's own
  // choice.
  for (const auto& w : now().agents.workspaces)
    if (w.id != active) other = w.id;
  ASSERT_FALSE(other.empty());
  // The row has no pin but the session chooses the other workspace, so a profile with the active
  // id can come only after that choice is cleared.
  stopped_meeting("NULL", other);

  // Only one of many callers at once finds the pin.
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([this] { on_meeting_ended(app); });
  for (auto& caller : callers)
    caller.join();

  const auto sent = profiles_sent();
  // Eight callers and one event: the seven that lose the race find the pin gone and return before
  // resolving a profile.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["id"], active);
  EXPECT_EQ(presence->heard(), std::vector<PresenceReason>{PresenceReason::Ended});
  // Read under the lock after the callers have joined. The choice must be gone too, not just the
  // meeting id.
  auto session = state->session->lock_session();
  EXPECT_EQ(session->agent_workspace_choice, std::nullopt);
}

} // namespace
} // namespace vorma::app::agent_window
