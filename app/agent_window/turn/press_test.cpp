#include "app/agent_window/turn/press.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_window/exec/testing/warm_probe.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using testing::logged;
using testing::StandInAgent;
using ::vorma::testing::LogCapture;
using State = WarmSlot::State;

class PressTurnTest : public ::testing::Test {
protected:
  PressTurnTest() {
    profile.workspace_id = "ws-1";
    profile.name = "Ada";
    profile.dir = workspace.path().string();
    profile.tools = {settings::WorkspaceTool::Bash};
    profile.commands_need_confirmation = true;
  }

  // Both hooks capture the fixture itself, so a core made here must not be used after the fixture
  // is gone.
  std::shared_ptr<TurnCore> make_core() {
    auto made = std::make_shared<TurnCore>();
    // The warm-up runs on the task starter, held here until the test runs it.
    made->start_task = [this](AppHandle&, std::function<void()> task) {
      tasks.push_back(std::move(task));
    };
    made->run_environment = [this](AppHandle&) {
      RunEnvironment environment;
      environment.tools = agent.finder();
      environment.path_value = [] { return std::optional<std::string>("/usr/bin:/bin"); };
      environment.temp_base = scratch.path();
      environment.mcp.temp_base = scratch.path();
      return environment;
    };
    return made;
  }

  void run_tasks() {
    // The list is moved out before the loop, so a task that starts another one appends to an empty
    // list instead of growing the vector being walked. The new task then waits for the next call.
    auto held = std::move(tasks);
    tasks.clear();
    for (auto& task : held)
      task();
  }

  // `count` questions admitted: the first works, the rest wait.
  void admit(int count) {
    for (int n = 1; n <= count; ++n) {
      WaitingEntry entry{TurnRequest{.id = "turn-" + std::to_string(n)}, nullptr};
      core->slot.admit(entry, true);
    }
  }

  StandInAgent agent;
  vorma::testing::TempFolder workspace{"vorma-press-ws"};
  vorma::testing::TempFolder scratch{"vorma-press-tmp"};
  settings::AgentProfile profile;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::vector<std::function<void()>> tasks;
  // Declared last and so destroyed first, while the agent, the folders and the task list that its
  // hooks reach still exist.
  std::shared_ptr<TurnCore> core = make_core();
};

// What a press does before it asks for a warm-up, from a slot that holds a
// spawn of an earlier press.
TEST_F(PressTurnTest, APressWarmsOnlyAnOnScreenClaudeCodeAssistantWithNothingRunning) {
  // `started` counts queued tasks, not children, since this test never runs them. Spawning in
  // `after` is therefore the state left by begin_warm_up, and Empty shows that the press released
  // it.
  struct Case {
    const char* name;
    bool has_profile;
    settings::AgentBackend backend;
    bool on_screen;
    int questions; // admitted before the press
    std::size_t started;
    State after;
    const char* logged = nullptr;
  };
  const Case cases[] = {
      {"on screen, idle", true, settings::AgentBackend::ClaudeCode, true, 0, 1, State::Spawning},
      {"off screen", true, settings::AgentBackend::ClaudeCode, false, 0, 0, State::Empty,
       "agent: dropped the warm child: the assistant is not on screen"},
      {"Codex", true, settings::AgentBackend::Codex, true, 0, 0, State::Empty,
       "agent: dropped the warm child: only Claude Code turns are warmed"},
      {"a turn works", true, settings::AgentBackend::ClaudeCode, true, 1, 0, State::Spawning},
      {"a question waits", true, settings::AgentBackend::ClaudeCode, true, 2, 0, State::Spawning},
      {"no assistant", false, settings::AgentBackend::ClaudeCode, true, 0, 0, State::Spawning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh core for each row keeps admitted questions and the slot's state from leaking into
    // the next row.
    core = make_core();
    core->run->warm.begin_warm_up();
    admit(c.questions);
    auto pressed = profile;
    pressed.backend = c.backend;
    LogCapture logs;
    press_turn(app, core, c.has_profile ? std::optional(pressed) : std::nullopt, c.on_screen);
    EXPECT_EQ(tasks.size(), c.started);
    EXPECT_EQ(core->run->warm.state(), c.after);
    if (c.logged)
      EXPECT_TRUE(logs.contains(c.logged));
    else
      EXPECT_FALSE(logs.contains("agent: dropped the warm child"));
    // Dropped without being run, so that the next row counts its tasks from zero.
    tasks.clear();
  }
}

TEST_F(PressTurnTest, TwoQuickPressesStartOneChild) {
  press_turn(app, core, profile, true);
  press_turn(app, core, profile, true);
  // Both presses queue a task, because queueing one does not make the turn busy. Which of them
  // starts the child is settled when the tasks run.
  ASSERT_EQ(tasks.size(), 2u);
  LogCapture logs;
  run_tasks();
  EXPECT_TRUE(logs.contains("agent: a newer warm-up superseded this one"));
  EXPECT_EQ(logged(logs, "agent: warming a child for Ada"), 1u);
  EXPECT_EQ(core->run->warm.state(), State::Ready);
  ASSERT_TRUE(testing::started(agent, "claude", 1));
  EXPECT_EQ(agent.runs("claude").size(), 1u);
}

// Leaving the screen after a press ends the child that press warmed.
TEST_F(PressTurnTest, APressOffScreenEndsTheWarmChild) {
  press_turn(app, core, profile, true);
  run_tasks();
  const auto warm = testing::started(agent, "claude", 1);
  ASSERT_TRUE(warm);
  press_turn(app, core, profile, false);
  // The release happens inside press_turn, so the slot is already empty here with no task queued
  // or run.
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(core->run->warm.state(), State::Empty);
  EXPECT_TRUE(process::testing::wait_gone(warm->pid()));
}

} // namespace
} // namespace vorma::app::agent_window
