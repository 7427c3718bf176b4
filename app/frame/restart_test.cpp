/*
 * Tests the restart at three levels. RestartMarker runs the database marker against a real
 * library, RestartTest drives the three stages with recorded process actions instead of real ones,
 * and RelaunchProcess performs real execs in child processes. In the staged tests the journal
 * keeps the order of the calls and holds the spawned thread's body until run_spawned, so a test
 * can look at the state between stages.
 */
#include "app/frame/restart.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/recording_process_actions.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app {
namespace {

using testing::Journal;
using testing::RecordingInstaller;
using testing::RecordingProcessActions;
using Calls = std::vector<std::string>;

// ---- the restart marker ----

class RestartMarker : public database::testing::LibraryTest {
protected:
  // Leaves endedAt out so that it starts as NULL. Values are pasted into the SQL text, so they
  // must not contain quotes.
  void insert(std::string_view id, double started_at, std::string_view state,
              std::string_view source = "manual") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source) VALUES ('{}', {}, '{}', "
                     "'{}')",
                     id, started_at, state, source));
  }
  // Rows are sorted by id, which is why some ids carry a letter prefix: it fixes their place in
  // the expected string.
  std::string meetings() { return rows("SELECT id, state, endedAt FROM meeting ORDER BY id"); }
};

// The later start, 300 against 100, decides between the two recordings. The meetings with still
// later starts are not recording and must not be chosen.
TEST_F(RestartMarker, MarksOnlyTheNewestRecordingMeeting) {
  insert("a-older", 100, "recording");
  insert("b-newest", 300, "recording");
  insert("c-ended", 400, "ended");
  insert("d-processing", 500, "processing");
  vorma::testing::LogCapture logs;

  mark_live_meeting_restarting(pool(), 1234.5);

  EXPECT_EQ(meetings(), "a-older|recording|NULL;b-newest|restarting|1234.5;c-ended|ended|NULL;"
                        "d-processing|processing|NULL");
  EXPECT_TRUE(logs.contains("Marked meeting b-newest as restarting"));
}

TEST_F(RestartMarker, LeavesARecordingImportAlone) {
  insert("imp", 100, "recording", "imported");
  vorma::testing::LogCapture logs;

  mark_live_meeting_restarting(pool(), 1234.5);

  EXPECT_EQ(meetings(), "imp|recording|NULL");
  EXPECT_TRUE(logs.contains("Not marking import meeting imp for restart recovery"));
}

TEST_F(RestartMarker, WithNothingRecordingNothingChangesAndNothingIsLogged) {
  insert("done", 100, "ended");
  vorma::testing::LogCapture logs;

  mark_live_meeting_restarting(pool(), 1234.5);

  EXPECT_EQ(meetings(), "done|ended|NULL");
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(RestartMarker, AFailedQueryOrUpdateIsLoggedAndMarksNothing) {
  insert("live", 100, "recording");
  // The trigger lets the lookup succeed and makes only the update fail, which reaches the second
  // of the two error paths.
  exec("CREATE TRIGGER refuse BEFORE UPDATE OF state ON meeting BEGIN SELECT RAISE(ABORT, "
       "'read-only for the test'); END");
  vorma::testing::LogCapture logs;

  mark_live_meeting_restarting(pool(), 1234.5);
  EXPECT_TRUE(logs.contains("Failed to mark meeting live as restarting: "));
  EXPECT_TRUE(logs.contains("read-only for the test"));
  EXPECT_EQ(meetings(), "live|recording|NULL");

  // Renaming the table makes the lookup itself fail. One log line in total shows that the function
  // stops there and tries no update.
  exec("DROP TRIGGER refuse; ALTER TABLE meeting RENAME TO meeting_gone");
  logs.clear();
  mark_live_meeting_restarting(pool(), 1234.5);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Error);
  EXPECT_EQ(logs.lines()[0].message.rfind(
                "Failed to check for active meeting: Failed to get active meeting id: ", 0),
            0u)
      << logs.lines()[0].message;
}

// ---- the three stages ----

class RestartTest : public testing::LiveMeetingAppTest {
protected:
  void SetUp() override {
    LiveMeetingAppTest::SetUp();
    // Only the lifecycle is registered here; tests add the app state themselves, so one can run
    // without it.
    register_lifecycle();
  }
};

// The first two calls belong to the first UI stage, the third to the restart thread, and the last
// three to the final UI stage. The window state is saved in both UI stages.
const Calls kWholeRestart = {
    "save_window_state(RESTART)", "spawn_detached(restart)", "install_staged_update(elevation)",
    "save_window_state(RESTART)", "shutdown_processes",      "relaunch"};

TEST_F(RestartTest, OnTheUiThreadTheFirstStageRunsAtOnceAndTheRestartEndsInARelaunch) {
  register_state();
  std::string state_at_install;
  // Reads the meeting's state at the moment of the install, to prove that the marker was written
  // before it and not only by the last stage.
  journal->on_call = [&](const std::string& call) {
    if (call == "install_staged_update(elevation)") state_at_install = live_state();
  };

  schedule_restart(app);
  EXPECT_EQ(journal->snapshot(), (Calls{"save_window_state(RESTART)", "spawn_detached(restart)"}));
  EXPECT_EQ(live_state(), "restarting");
  // The end time comes from the real clock here, so the test checks just that one was set.
  EXPECT_EQ(rows("SELECT endedAt IS NOT NULL FROM meeting WHERE id = 'live'"), "1");

  // Runs the held thread body on the test's own thread, which counts as the UI thread, so the last
  // stage follows at once.
  journal->run_spawned();
  EXPECT_EQ(journal->snapshot(), kWholeRestart);
  EXPECT_EQ(state_at_install, "restarting");
  EXPECT_EQ(live_state(), "restarting");
}

TEST_F(RestartTest, OffTheUiThreadEachUiStageWaitsForTheUiThread) {
  register_state();
  fake.queue_posts();
  // Joining the thread before checking makes the result certain: the call has returned, and its
  // stage is still waiting in the queue.
  std::thread([this] { schedule_restart(app); }).join();
  EXPECT_TRUE(journal->snapshot().empty());
  EXPECT_EQ(live_state(), "recording");

  fake.run_posted();
  EXPECT_EQ(journal->snapshot(), (Calls{"save_window_state(RESTART)", "spawn_detached(restart)"}));

  // The restart thread's body, off the UI thread: the last stage is posted.
  std::thread([this] { journal->run_spawned(); }).join();
  // The install is the third call; the last stage has been posted but must not have run yet.
  EXPECT_EQ(journal->snapshot().size(), 3u);
  fake.run_posted();
  EXPECT_EQ(journal->snapshot(), kWholeRestart);
}

TEST_F(RestartTest, AMeetingThatWentLiveDuringTheInstallIsMarkedByTheLastStage) {
  // Ends the fixture's meeting so that the first stage finds nothing to mark. The new recording
  // appears during the install, and only the second marking can catch it.
  exec("UPDATE meeting SET state = 'ended'");
  register_state();
  journal->on_call = [&](const std::string& call) {
    if (call == "install_staged_update(elevation)")
      exec("INSERT INTO meeting (id, startedAt, state, source) VALUES ('late', 900, 'recording', "
           "'manual')");
  };

  schedule_restart(app);
  journal->run_spawned();

  EXPECT_EQ(rows("SELECT state FROM meeting WHERE id = 'late'"), "restarting");
  EXPECT_EQ(live_state(), "ended");
}

TEST_F(RestartTest, ASecondCallOnlyLogsAndAnExitRequestIsHeldBack) {
  register_state();
  vorma::testing::LogCapture logs;

  schedule_restart(app);
  schedule_restart(app);
  // The exit request arrives between the first stage and the install. It must neither set an exit
  // code nor disturb the remaining stages.
  request_exit(app, 0);
  journal->run_spawned();

  EXPECT_TRUE(logs.contains("restart already scheduled"));
  EXPECT_TRUE(logs.contains("[EXIT] ExitRequested during a restart, ignoring"));
  EXPECT_EQ(journal->snapshot(), kWholeRestart);
  EXPECT_FALSE(fake.exit_code());
}

TEST_F(RestartTest, WhenTheUiThreadIsGoneTheRestartDoesNotHappenAndStaysScheduled) {
  register_state();
  fake.end_loop();
  vorma::testing::LogCapture logs;

  schedule_restart(app);
  EXPECT_TRUE(logs.contains("Failed to schedule restart: event loop has ended"));
  EXPECT_TRUE(journal->snapshot().empty());

  // The second call takes the "already scheduled" path although the first could not be posted,
  // because the flag stays set.
  schedule_restart(app);
  EXPECT_TRUE(logs.contains("restart already scheduled"));
  EXPECT_EQ(live_state(), "recording");
}

// Compared with the whole restart, only shutdown_processes is missing, since it needs the state.
// The meeting stays 'recording' because the marker reaches the database through that state.
TEST_F(RestartTest, WithoutAppStateTheFrameIsSavedAndTheProgramStillRelaunches) {
  schedule_restart(app);
  journal->run_spawned();

  EXPECT_EQ(journal->snapshot(),
            (Calls{"save_window_state(RESTART)", "spawn_detached(restart)",
                   "install_staged_update(elevation)", "save_window_state(RESTART)", "relaunch"}));
  EXPECT_EQ(live_state(), "recording");
}

TEST_F(RestartTest, UpdaterInstallSchedulesTheRestartAndAnswersNull) {
  CommandContext call("updater_install", Json::object(), "main", app);
  auto answer = updater_install_command(call);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_TRUE(lifecycle->restart_scheduled.load());
  // Two calls mean that the first stage ran before the command answered.
  EXPECT_EQ(journal->snapshot().size(), 2u);
}

// ---- the relaunch itself, in real processes ----

TEST(RelaunchProcess, StartsTheExecutableWithTheSameArgumentsAndNothingInherited) {
  // A successful exec replaces the calling process, so it has to happen in a child. Exit code 50
  // means the pipe failed and 51 that the relaunch returned; the expected 0 comes from grep, which
  // ends the script.
  const auto child = vorma::testing::run_in_child([] {
    int fds[2];
    if (::pipe(fds) != 0) std::_Exit(50); // deliberately inheritable
    // Blocks a signal on purpose, so that an all-zero mask in the new program proves the relaunch
    // cleared it.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // The script receives "vorma" as $0, "two words" as $1 and the pipe's read end as $2. It looks
    // for that number among its own descriptors, and the space in $1 shows that arguments are
    // passed on unsplit.
    const std::string script =
        "printf '%s|%s|' \"$0\" \"$1\" >&2; "
        "if [ -e /proc/$$/fd/$2 ]; then echo inherited >&2; else echo closed >&2; fi; "
        // exec, not a child: a shell blocks every signal while it forks one,
        // so a child's view of the shell's mask would race that window.
        "exec grep SigBlk /proc/self/status >&2";
    LaunchCommand launch{"/bin/sh",
                         {"sh", "-c", script, "vorma", "two words", std::to_string(fds[0])}};
    const Error failed = relaunch_process(launch);
    std::fprintf(stderr, "returned: %s\n", failed.message.c_str());
    std::_Exit(51);
  });
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  EXPECT_NE(child.err.find("vorma|two words|closed"), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("SigBlk:\t0000000000000000"), std::string::npos) << child.err;
}

TEST(RelaunchProcess, AFailedExecIsReturned) {
  const auto child = vorma::testing::run_in_child([] {
    // A failed relaunch returns with the signal mask and descriptor flags already changed, so this
    // too is kept in a child.
    const Error failed = relaunch_process({"/nonexistent/vorma", {"vorma"}});
    std::fprintf(stderr, "%s\n", failed.message.c_str());
    // This executable exists, so the error can only come from the empty argument list, which is
    // refused before the exec.
    const Error unknown = relaunch_process({"/proc/self/exe", {}});
    std::fprintf(stderr, "%s\n", unknown.message.c_str());
  });
  EXPECT_EQ(child.exit_code(), 0) << child.err;
  EXPECT_NE(child.err.find("Failed to relaunch /nonexistent/vorma: No such file or directory"),
            std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("Failed to relaunch: the command line is unknown"), std::string::npos);
}

} // namespace
} // namespace vorma::app
