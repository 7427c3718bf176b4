#include "app/frame/exit.h"

#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/recording_process_actions.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app {
namespace {

using testing::Journal;
using testing::RecordingInstaller;
using testing::RecordingProcessActions;
using Calls = std::vector<std::string>;

// An application with a library holding one meeting being recorded, recording
// process actions and two windows.
class ExitTest : public testing::LiveMeetingAppTest {
protected:
  void SetUp() override {
    LiveMeetingAppTest::SetUp();
    main_window = fake.add_window("main");
    card = fake.add_window("notification-1");
  }
  int lines_with(const vorma::testing::LogCapture& logs, std::string_view text) {
    int n = 0;
    for (const auto& line : logs.lines())
      n += line.message.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  std::shared_ptr<shell::testing::FakeWindow> main_window, card;
};

TEST_F(ExitTest, TheFirstRequestMarksTheMeetingHidesTheWindowsAndEndsFromItsThread) {
  register_lifecycle();
  register_state();
  card->update([](auto& s) { s.fail_actions = true; }); // a window that cannot be hidden
  std::string state_at_spawn;
  journal->on_call = [&](const std::string& call) {
    if (call == "spawn_detached(exit)") state_at_spawn = live_state();
  };
  vorma::testing::LogCapture logs;

  request_exit(app, 0);

  EXPECT_TRUE(logs.contains("[EXIT] ExitRequested fired — running shutdown handlers"));
  EXPECT_EQ(journal->snapshot(), (Calls{"save_window_state(EXIT)", "spawn_detached(exit)"}));
  EXPECT_FALSE(main_window->state().visible);
  EXPECT_EQ(state_at_spawn, "restarting");
  EXPECT_EQ(rows("SELECT endedAt IS NOT NULL FROM meeting WHERE id = 'live'"), "1");
  EXPECT_FALSE(fake.exit_code()) << "the exit is held back";
  EXPECT_TRUE(lifecycle->exit_in_progress.load());

  journal->run_spawned();
  EXPECT_EQ(journal->snapshot(),
            (Calls{"save_window_state(EXIT)", "spawn_detached(exit)",
                   "install_staged_update(no elevation)", "shutdown_processes", "end_process(0)"}));
  EXPECT_TRUE(logs.contains("[EXIT] install_on_exit outcome: NoUpdate"));
  EXPECT_FALSE(fake.exit_code());
}

TEST_F(ExitTest, AnyRequestedCodeEndsTheProcessWithZeroAfterInstallingTheStagedUpdate) {
  register_lifecycle(InstallOutcome::installed("2.4.0"));
  register_state();
  vorma::testing::LogCapture logs;

  request_exit(app, 3);
  journal->run_spawned();

  const Calls calls = journal->snapshot();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2], "install_staged_update(no elevation)");
  EXPECT_EQ(calls[3], "shutdown_processes");
  EXPECT_EQ(calls[4], "end_process(0)");
  EXPECT_TRUE(logs.contains("[EXIT] install_on_exit outcome: Installed { version: \"2.4.0\" }"));
}

TEST_F(ExitTest, TheShutdownThreadJoinsTheApplicationsThreadsBeforeEndingTheSpawnedWork) {
  register_lifecycle();
  register_state();
  // One thread asleep (the exit wakes it), one busy until it finishes its work.
  ASSERT_TRUE(spawn_background(app, "sleeper", [this] {
    (void)background_wait(app, std::chrono::hours(1));
    journal->record("sleeper ended");
  }));
  ASSERT_TRUE(spawn_background(app, "post-stop", [this] { journal->record("post-stop ended"); }));

  request_exit(app, 0);
  journal->run_spawned();

  Calls calls = journal->snapshot();
  const auto at = [&](std::string_view call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_LT(at("sleeper ended"), at("shutdown_processes"));
  EXPECT_LT(at("post-stop ended"), at("shutdown_processes"));
  EXPECT_EQ(calls.back(), "end_process(0)");
  EXPECT_FALSE(spawn_background(app, "late", [] {})) << "a thread started after the exit began";
}

TEST_F(ExitTest, ASecondRequestIsIgnoredAndChangesNothing) {
  register_lifecycle();
  register_state();
  vorma::testing::LogCapture logs;

  request_exit(app, 0);
  main_window->update([](auto& s) { s.visible = true; });
  request_exit(app, 0);

  EXPECT_TRUE(logs.contains("[EXIT] ExitRequested re-entry — already handling, ignoring"));
  EXPECT_EQ(lines_with(logs, "ExitRequested fired"), 1);
  EXPECT_EQ(journal->snapshot(), (Calls{"save_window_state(EXIT)", "spawn_detached(exit)"}));
  EXPECT_TRUE(main_window->state().visible);
  EXPECT_FALSE(fake.exit_code());
}

TEST_F(ExitTest, RacingRequestsAreAnsweredExactlyOnce) {
  register_lifecycle();
  vorma::testing::LogCapture logs;

  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([this] {
      RunEvent event = RunEvent::exit_requested(0);
      on_run_event(app, event);
      EXPECT_TRUE(event.exit_prevented());
    });
  for (auto& thread : threads)
    thread.join();

  EXPECT_EQ(lines_with(logs, "ExitRequested fired"), 1);
  EXPECT_EQ(lines_with(logs, "ExitRequested re-entry"), 7);
  EXPECT_EQ(journal->snapshot().size(), 2u);
}

TEST_F(ExitTest, ARequestDuringARestartIsHeldBackAndDoesNothingElse) {
  register_lifecycle();
  register_state();
  lifecycle->restart_scheduled = true;
  vorma::testing::LogCapture logs;

  request_exit(app, 0);

  EXPECT_TRUE(logs.contains("[EXIT] ExitRequested during a restart, ignoring"));
  EXPECT_TRUE(journal->snapshot().empty());
  EXPECT_FALSE(lifecycle->exit_in_progress.load());
  EXPECT_TRUE(main_window->state().visible);
  EXPECT_EQ(live_state(), "recording");
  EXPECT_FALSE(fake.exit_code());
}

TEST_F(ExitTest, WithoutAppStateTheMarkerAndTheSpawnedWorkAreSkippedButTheProcessEnds) {
  register_lifecycle();
  vorma::testing::LogCapture logs;

  request_exit(app, 0);
  journal->run_spawned();

  EXPECT_TRUE(logs.contains("[EXIT] AppState not available — skipping restart marker"));
  EXPECT_TRUE(logs.contains("[EXIT] AppState unavailable — skipping shutdown_processes"));
  EXPECT_EQ(journal->snapshot(), (Calls{"save_window_state(EXIT)", "spawn_detached(exit)",
                                        "install_staged_update(no elevation)", "end_process(0)"}));
  EXPECT_EQ(live_state(), "recording");
}

TEST_F(ExitTest, WithoutTheHandlerInstalledARequestEndsTheLoop) {
  request_exit(app, 0);
  EXPECT_EQ(fake.exit_code(), 0);
}

TEST_F(ExitTest, TheLoopsOwnEndEndsTheSpawnedWork) {
  register_lifecycle();
  vorma::testing::LogCapture logs;
  RunEvent ended = RunEvent::loop_exited();

  on_run_event(app, ended); // no state: nothing to end
  EXPECT_TRUE(journal->snapshot().empty());
  EXPECT_TRUE(lifecycle->exit_in_progress.load()) << "a later launch is told the exit has begun";

  register_state();
  on_run_event(app, ended);
  EXPECT_TRUE(
      logs.contains("[EXIT] RunEvent::Exit — process teardown (quit bypassed our handler)"));
  EXPECT_EQ(journal->snapshot(), (Calls{"shutdown_processes"}));
  EXPECT_EQ(live_state(), "recording");
}

TEST(InstallOutcomeText, WritesEachOutcomeInItsDebugForm) {
  const struct {
    InstallOutcome outcome;
    std::string text;
  } cases[] = {
      {InstallOutcome::no_update(), "NoUpdate"},
      {InstallOutcome::installed("1.2.3"), "Installed { version: \"1.2.3\" }"},
      {InstallOutcome::failed("1.2.3", "disk \"full\""),
       "Failed { version: \"1.2.3\", error: \"disk \\\"full\\\"\" }"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(install_outcome_text(c.outcome), c.text);
}

TEST(CurrentLaunchCommand, IsThisProcessesOwnCommandLine) {
  const LaunchCommand launch = current_launch_command();
  EXPECT_EQ(launch.executable, "/proc/self/exe");
  ASSERT_FALSE(launch.arguments.empty());
  EXPECT_EQ(std::filesystem::path(launch.arguments[0]).filename(), program_invocation_short_name);
}

} // namespace
} // namespace vorma::app
