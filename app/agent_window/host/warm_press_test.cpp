// A hold-to-talk press through the controller with the stand-in agent: the
// press warms a Claude Code child that the held question's turn adopts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/agent_window/exec/testing/warm_probe.h"
#include "app/agent_window/host/core.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

namespace step = testing::step;
using testing::DriveThreads;
using testing::RecordedEvents;
using testing::StandInAgent;
using ::vorma::testing::LogCapture;

// A controller whose ear is on screen, as the assistant's windows will show it.
class EarShownCore final : public AssistantCore {
public:
  using AssistantCore::AssistantCore;
  bool ear_visible() override { return true; }
};

// Builds a controller around recorded events, scripted agents and drive threads that a test can
// join. Tests choose the assistant first, then press or ask, and join the drives before they look
// at results that a background task produces.
class WarmPressTest : public settings::testing::SettingsCommandTest {
protected:
  WarmPressTest() {
    app.register_state(state);
    AssistantCore::Parts parts;
    parts.events = events;
    parts.start_task = drives.starter();
    // Called for each environment the host asks for, and it reaches `agent` and `scratch` through
    // `this`, so no drive may outlive the fixture.
    parts.run_environment = [this](AppHandle&) {
      RunEnvironment environment = agent.environment(scratch.path());
      // The library's server: each run writes its own "mcp.json".
      environment.mcp.console_program = "/opt/vorma/vorma_mcp";
      environment.mcp.data_dir = scratch.path();
      environment.mcp.temp_base = scratch.path();
      return environment;
    };
    controller = std::make_shared<EarShownCore>(std::make_shared<WakeSignal>(), parts);
  }
  // Quit comes before the join, so the controller is told to finish before the test waits for its
  // threads. Both happen while the members those threads use still exist.
  ~WarmPressTest() override {
    controller->quit();
    drives.join();
  }

  // An assistant that reads the library and asks before the commands it
  // runs (so its children read their prompt as a stream), answering aloud.
  void use_assistant(settings::AgentBackend backend) {
    settings::AgentSettings agents;
    agents.identity.emplace();
    agents.identity->name = "Ada";
    agents.identity->backend = backend;
    agents.identity->reads_library = true;
    auto folder = settings::testing::workspace("ws-1", workspace.path().string());
    folder.tools = {settings::WorkspaceTool::Bash};
    agents.workspaces = {folder};
    agents.active_id = "ws-1";
    use_settings(with_agents(std::move(agents)));
  }

  // A failed turn ends the wait too, so a broken run shows up at once in the later checks and not
  // as a timeout.
  bool answered() {
    return events->wait_for([](const RecordedEvents::Log& log) {
      for (const auto& turn : log.turns)
        if (turn.status == TurnStatus::Answered || turn.status == TurnStatus::Failed) return true;
      return false;
    });
  }
  // Key down, key up and heard share one instant, so the hold has no length and the test does not
  // depend on timing.
  Result<TurnState> hold_to_talk(std::string question) {
    const auto profile = current_agent(*state);
    EXPECT_TRUE(profile);
    const auto now = std::chrono::steady_clock::now();
    return controller->ask_assistant(
        app, AskRequest{*profile, std::move(question),
                        HeldToTalk{.key_down = now, .key_up = now, .heard = now}});
  }

  StandInAgent agent;
  vorma::testing::TempFolder workspace{"vorma-press-ws"};
  vorma::testing::TempFolder scratch{"vorma-press-tmp"};
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::shared_ptr<AssistantCore> controller;
};

// Press and question run as two separate stages with a join between them. The warm-up is therefore
// complete before the question arrives, and adoption does not depend on a race.
TEST_F(WarmPressTest, AHeldQuestionAdoptsTheChildItsPressWarmed) {
  use_assistant(settings::AgentBackend::ClaudeCode);
  // The script is set before the press, because the child that will answer is started by the press
  // and not by the question.
  agent.scenario("claude", {step::message(), step::text("It is three."), step::result()});
  // Capture starts before the press, so the log checks below cover the warm-up as well as the
  // question's run.
  LogCapture logs;
  controller->prepare_press(app);
  drives.join(); // the warm-up has ended
  ASSERT_EQ(controller->core()->run->warm.state(), WarmSlot::State::Ready);
  const auto warm = testing::started(agent, "claude", 1);
  ASSERT_TRUE(warm);

  ASSERT_TRUE(hold_to_talk("What time is it?"));
  ASSERT_TRUE(answered());
  drives.join();
  EXPECT_TRUE(logs.contains("agent: adopted the warm child"));
  EXPECT_FALSE(logs.contains("agent: this run starts its child cold"));
  const auto runs = agent.runs("claude");
  // One run in all is the proof of adoption: a cold start for the question would have added a
  // second.
  ASSERT_EQ(runs.size(), 1u);
  // The child was started before the question existed, so the question can only have reached it
  // through its input stream.
  EXPECT_NE(runs.front().stdin_text().find("What time is it?"), std::string::npos);
  EXPECT_EQ(events->log().turns.back().body, "It is three.");
  // Adoption takes the child out of the slot, which must not offer the same child to a second
  // question.
  EXPECT_EQ(controller->core()->run->warm.state(), WarmSlot::State::Empty);
}

TEST_F(WarmPressTest, ACodexAssistantIsNeverWarmed) {
  use_assistant(settings::AgentBackend::Codex);
  LogCapture logs;
  controller->prepare_press(app);
  // After the join, any warm-up the press had started would have ended, so the empty slot, the
  // missing log line and the absence of runs are not just early readings.
  drives.join();
  EXPECT_EQ(controller->core()->run->warm.state(), WarmSlot::State::Empty);
  EXPECT_FALSE(logs.contains("agent: warming a child"));
  EXPECT_TRUE(agent.runs("codex").empty());
}

} // namespace
} // namespace vorma::app::agent_window
