// Whole turns through the controller with the stand-in agent as `claude`:
// admission, the run in the workspace, consent through `decide`, the stop.
#include <gtest/gtest.h>
#include <signal.h>

#include "app/agent_window/host/core.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

namespace step = testing::step;
using testing::DriveThreads;
using testing::RecordedEvents;
using testing::StandInAgent;

class StandInTurnsTest : public ::testing::Test {
protected:
  StandInTurnsTest() {
    profile.workspace_id = "ws-1";
    profile.name = "Ada";
    // The profile's folder is where the child has to run; the first test compares it with the
    // child's working directory.
    profile.dir = workspace.path().string();
    profile.speaks = false;
    AssistantCore::Parts parts;
    parts.events = events;
    parts.start_task = drives.starter();
    // The lambda reads members of the fixture from a running turn, so the drives must have ended
    // before the fixture is destroyed.
    parts.run_environment = [this](AppHandle&) { return agent.environment(scratch.path()); };
    controller = std::make_shared<AssistantCore>(std::make_shared<WakeSignal>(), parts);
  }
  // Quit has to come before the join: a drive waits for its child, so joining first could block
  // for good on a scenario that hangs.
  ~StandInTurnsTest() override {
    controller->quit(); // a child still running ends with its job
    drives.join();
  }

  // The published records of settled turns, in order.
  static std::vector<AgentTurn> settled_of(const RecordedEvents::Log& log) {
    // Stopped turns are left out on purpose. Publications are counted, not turns, so a record
    // published twice in a settled state would appear twice.
    std::vector<AgentTurn> out;
    for (const auto& turn : log.turns)
      if (turn.status == TurnStatus::Answered || turn.status == TurnStatus::Silent ||
          turn.status == TurnStatus::Failed)
        out.push_back(turn);
    return out;
  }
  std::vector<AgentTurn> settled_turns() { return settled_of(events->log()); }
  // Asks for at least `count` settled records since the fixture began, so a second question in the
  // same test waits for 2.
  bool settled(std::size_t count) {
    return events->wait_for(
        [&](const RecordedEvents::Log& log) { return settled_of(log).size() >= count; });
  }

  // Declaration order matters: `app` takes `shell` and `runtime`, and `controller` comes last, so
  // it is destroyed before the things it was given.
  StandInAgent agent;
  vorma::testing::TempFolder workspace{"vorma-host-ws"};
  vorma::testing::TempFolder scratch{"vorma-host-tmp"};
  settings::AgentProfile profile;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::shared_ptr<AssistantCore> controller;
};

TEST_F(StandInTurnsTest, ATypedQuestionRunsInTheWorkspaceAndSettlesAnswered) {
  agent.scenario("claude", {step::message(), step::text("It is three."), step::result()});
  auto asked = controller->ask_assistant(app, {profile, "  What time is it?  "});
  ASSERT_TRUE(asked) << asked.error().message;
  ASSERT_TRUE(settled(1));
  // Joined before the log is read, because the check on the last state needs everything the drive
  // publishes to be there.
  drives.join();

  const auto started = agent.last_run("claude");
  EXPECT_EQ(std::filesystem::path(started.cwd()), workspace.path());
  ASSERT_TRUE(started.system_prompt());
  EXPECT_NE(started.stdin_text().find("What time is it?"), std::string::npos);
  const auto log = events->log();
  const auto turns = settled_of(log);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns.front().id, "turn-1");
  EXPECT_EQ(turns.front().status, TurnStatus::Answered);
  EXPECT_EQ(turns.front().body, "It is three.");
  // Only the first and the last state are pinned down; the states between them are free to vary.
  ASSERT_GE(log.states.size(), 2u);
  EXPECT_EQ(log.states.front().state, TurnState::working(TurnKind::Asked));
  EXPECT_EQ(log.states.back().state, TurnState::idle());
}

// An always-allowed program runs at once for the user's own question; the
// same ask from a call line asked again waits until the user allows it.
TEST_F(StandInTurnsTest, ACallLineAskedAgainWaitsForTheUsersAllow) {
  // Commands need consent in this profile except for `ls`, so `ls -la` can run unasked in the
  // first turn and has to wait in the second.
  profile.tools = {settings::WorkspaceTool::Bash};
  profile.commands_need_confirmation = true;
  profile.always_allow = {"ls"};
  agent.scenario("claude",
                 {step::bash("t1", "ls -la"), step::ask("req-1", "ls -la"), step::tool_result("t1"),
                  step::text("It was ${decision}."), step::result()});

  ASSERT_TRUE(controller->ask_assistant(app, {profile, "List the folder."}));
  ASSERT_TRUE(settled(1));
  drives.join();
  EXPECT_EQ(settled_turns().back().body, "It was allowed.");
  // Either no consent was ever published or the last one published is empty, so nothing is left
  // waiting.
  EXPECT_TRUE(events->log().consents.empty() || !events->log().consents.back());

  // Puts a declined call line in place by hand. Asking it again starts a new turn with the next
  // id, "turn-2", and does not reuse "turn-9".
  controller->core()->declined.add(
      {"turn-9", "Ada, list the folder", {.label = "Ana", .channel = AskerChannel::Call}});
  ASSERT_TRUE(controller->ask_again(app, profile, "turn-9"));
  // The ask's id is known only once it is published, and `decide` needs that id.
  const auto asked = events->wait_for_ask();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->turn, "turn-2");
  EXPECT_EQ(controller->waiting_consent()["id"], asked->id);
  ASSERT_TRUE(controller->decide(app, asked->id, "allow"));
  ASSERT_TRUE(settled(2));
  drives.join();
  EXPECT_EQ(settled_turns().back().body, "It was allowed.");
  EXPECT_EQ(agent.last_run("claude").decisions().size(), 1u);
  // An ask can be decided once; a repeated decision with the same id is refused with an error.
  auto again = controller->decide(app, asked->id, "allow");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kNoLongerWaiting);
}

TEST_F(StandInTurnsTest, AStopEndsAHangingChildAndNothingSettles) {
  // The hang keeps the child alive after its text, so the turn cannot end by itself before the
  // stop.
  agent.scenario("claude", {step::message(), step::text("Working on it"), step::hang()});
  ASSERT_TRUE(controller->ask_assistant(app, {profile, "Take your time."}));
  ASSERT_TRUE(events->wait_for([](const RecordedEvents::Log& log) {
    return !log.states.empty() && log.states.back().state.kind == TurnState::Kind::Working;
  }));
  // The child has started once it recorded its process id (polled, not timed).
  const auto started_at = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(agent.last_run("claude").folder() / "pid.txt") &&
         std::chrono::steady_clock::now() - started_at < testing::kPatience)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop also ends when patience runs out, so the file is checked again before the process id
  // is used.
  ASSERT_TRUE(std::filesystem::exists(agent.last_run("claude").folder() / "pid.txt"));

  controller->stop_current_turn(app);
  drives.join();
  const auto started = agent.last_run("claude");
  // Signal 0 delivers nothing and only tests whether the process exists. A child that has exited
  // but is not yet reaped still counts as existing, so the stop must have reaped it too.
  EXPECT_NE(::kill(started.pid(), 0), 0) << "the stand-in still runs";
  EXPECT_TRUE(settled_turns().empty());
  // The stopped state remains after the drive has ended; it does not fall back to idle as it does
  // after an answer.
  EXPECT_EQ(controller->turn_state(), TurnState::stopped());
}

} // namespace
} // namespace vorma::app::agent_window
