#include "app/agent_window/exec/warm.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/agent_window/exec/testing/warm_probe.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using testing::logged;
using testing::StandInAgent;
using testing::started;
using ::vorma::testing::LogCapture;
using State = WarmSlot::State;

constexpr std::string_view kWarming = "agent: warming a child for Ada";

class WarmChildTest : public ::testing::Test {
public: // the cases below change the set-up
  WarmChildTest() {
    // A Claude Code child that asks before commands reads its prompt as a
    // stream, so it can wait for it.
    profile.workspace_id = "ws-1";
    profile.name = "Ada";
    profile.dir = workspace.path().string();
    profile.tools = {settings::WorkspaceTool::Bash};
    profile.commands_need_confirmation = true;
    profile.speaks = false;
    profile.reads_library = true;
    mcp.console_program = "/opt/vorma/vorma_mcp";
    mcp.data_dir = scratch.path();
    mcp.temp_base = scratch.path();
  }

  // A warm-up asked for by a press now (the request count raised).
  WarmRequest pressed() {
    WarmRequest request;
    request.number = host->warm.raise_press_count();
    request.profile = profile;
    request.speaks = profile.speaks;
    request.host = host;
    request.environment.tools = agent.finder();
    request.environment.mcp = mcp;
    request.environment.path_value = [path = path] { return std::optional<std::string>(path); };
    request.environment.temp_base = scratch.path();
    return request;
  }

  StandInAgent agent;
  vorma::testing::TempFolder workspace{"vorma-warm-ws"};
  vorma::testing::TempFolder other_workspace{"vorma-warm-ws2"};
  vorma::testing::TempFolder scratch{"vorma-warm-tmp"};
  settings::AgentProfile profile;
  McpSources mcp;
  std::string path = "/usr/bin:/bin";
  std::shared_ptr<HostRunState> host = std::make_shared<HostRunState>();
};

TEST_F(WarmChildTest, AReadyChildWaitsInTheWorkspaceForItsPrompt) {
  agent.scenario("claude", {testing::step::message(), testing::step::result("Hi.")});
  LogCapture logs;
  warm_child(pressed());
  EXPECT_EQ(host->warm.state(), State::Ready);
  EXPECT_EQ(logged(logs, kWarming), 1u);
  EXPECT_TRUE(logs.contains("agent: a warm child is ready"));

  const auto first = started(agent, "claude", 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::filesystem::path(first->cwd()), workspace.path());
  ASSERT_TRUE(first->system_prompt());
  EXPECT_NE(first->system_prompt()->find("You are Ada"), std::string::npos);
  ASSERT_TRUE(first->mcp_config());
  EXPECT_NE(first->mcp_config()->find("vorma-library"), std::string::npos);
  EXPECT_TRUE(process::testing::running(first->pid()));
  EXPECT_FALSE(first->finished()); // still waiting on its standard input
}

// Two presses before either warm-up ran: the older one sees the newer
// request and gives way, so only one child starts.
TEST_F(WarmChildTest, TwoQuickPressesStartOneChild) {
  auto first = pressed();
  auto second = pressed();
  LogCapture logs;
  warm_child(std::move(first));
  EXPECT_TRUE(logs.contains("agent: a newer warm-up superseded this one"));
  EXPECT_EQ(host->warm.state(), State::Empty);
  warm_child(std::move(second));
  EXPECT_EQ(host->warm.state(), State::Ready);
  EXPECT_EQ(logged(logs, kWarming), 1u);
  ASSERT_TRUE(started(agent, "claude", 1));
  EXPECT_EQ(agent.runs("claude").size(), 1u);
}

// The second warm-up writes its own "mcp.json" and prompt file, in new
// folders: the child already waiting is still the right one.
TEST_F(WarmChildTest, AReadyChildWithTheSameCommandStays) {
  warm_child(pressed());
  const auto first = started(agent, "claude", 1);
  ASSERT_TRUE(first);

  LogCapture logs;
  warm_child(pressed());
  EXPECT_EQ(logged(logs, kWarming), 0u);
  EXPECT_EQ(host->warm.state(), State::Ready);
  EXPECT_TRUE(process::testing::running(first->pid()));
  EXPECT_EQ(agent.runs("claude").size(), 1u);
}

// A child started for another folder, environment or system prompt is ended
// as soon as the new warm-up claims the slot; the new child takes its place.
TEST_F(WarmChildTest, AReadyChildForOtherSettingsIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(WarmChildTest&)> change;
    std::function<void(const testing::StandInRun&, const WarmChildTest&)> check;
  };
  const Case cases[] = {
      {"another folder",
       [](WarmChildTest& t) { t.profile.dir = t.other_workspace.path().string(); },
       [](const testing::StandInRun& run, const WarmChildTest& t) {
         EXPECT_EQ(std::filesystem::path(run.cwd()), t.other_workspace.path());
       }},
      {"another PATH", [](WarmChildTest& t) { t.path = "/usr/local/bin:/usr/bin:/bin"; },
       [](const testing::StandInRun& run, const WarmChildTest&) {
         EXPECT_NE(run.env("PATH").value_or("").find("/usr/local/bin"), std::string::npos);
       }},
      {"another system prompt", [](WarmChildTest& t) { t.profile.name = "Bea"; },
       [](const testing::StandInRun& run, const WarmChildTest&) {
         EXPECT_NE(run.system_prompt().value_or("").find("You are Bea"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = agent.runs("claude").size();
    const auto saved = std::make_pair(profile, path);
    warm_child(pressed());
    const auto old = started(agent, "claude", before + 1);
    ASSERT_TRUE(old);

    c.change(*this);
    LogCapture logs;
    warm_child(pressed());
    EXPECT_EQ(logged(logs, "agent: warming a child for "), 1u);
    EXPECT_EQ(host->warm.state(), State::Ready);
    EXPECT_TRUE(process::testing::wait_gone(old->pid()));
    const auto replacement = started(agent, "claude", before + 2);
    ASSERT_TRUE(replacement);
    EXPECT_TRUE(process::testing::running(replacement->pid()));
    c.check(*replacement, *this);

    std::tie(profile, path) = saved;
    host->warm.release_warm_wait("the next case");
  }
}

// A child that reads its whole prompt before it starts is of no use warm:
// Codex always, and Claude Code when it runs commands without asking.
TEST_F(WarmChildTest, NoChildIsKeptForABackEndThatReadsItsPromptToTheEnd) {
  struct Case {
    const char* name;
    settings::AgentBackend backend;
    bool confirm;
    const char* program;
  };
  const Case cases[] = {
      {"Codex", settings::AgentBackend::Codex, true, "codex"},
      {"Claude Code running commands unasked", settings::AgentBackend::ClaudeCode, false, "claude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    profile.backend = c.backend;
    profile.commands_need_confirmation = c.confirm;
    host->warm.begin_warm_up(); // something to drop
    LogCapture logs;
    warm_child(pressed());
    EXPECT_TRUE(
        logs.contains("agent: Ada's spoken turns read their prompt to EOF, so none is kept warm"));
    EXPECT_TRUE(
        logs.contains("agent: dropped the warm child: its spoken turns read their prompt to EOF"));
    EXPECT_EQ(logged(logs, kWarming), 0u);
    EXPECT_EQ(host->warm.state(), State::Empty);
    EXPECT_TRUE(agent.runs(c.program).empty());
  }
}

// Without the program the warm-up clears only what is still its own: by
// request count when it claims the slot itself, by generation when the press
// claimed it; the drop is logged only when the slot held something.
TEST_F(WarmChildTest, AMissingProgramClearsOnlyTheWarmUpsOwnSlot) {
  agent.uninstall("claude");
  struct Case {
    const char* name;
    bool spawning; // the slot holds a spawn
    bool claim;
    bool stale; // a newer request or warm-up came since
    State after;
    bool logged;
  };
  const Case cases[] = {
      {"an empty slot", false, true, false, State::Empty, false},
      {"a spawn, current request", true, true, false, State::Empty, true},
      {"a spawn, newer request", true, true, true, State::Spawning, false},
      {"claimed by the press", true, false, false, State::Empty, false},
      {"claimed by the press, newer warm-up", true, false, true, State::Spawning, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = std::make_shared<HostRunState>();
    auto request = pressed();
    request.claim = c.claim;
    if (c.spawning) {
      const auto generation = host->warm.begin_warm_up();
      if (!c.claim) request.number = generation;
    }
    if (c.stale) {
      if (c.claim)
        host->warm.raise_press_count();
      else
        host->warm.begin_warm_up();
    }
    LogCapture logs;
    warm_child(std::move(request));
    EXPECT_EQ(host->warm.state(), c.after);
    EXPECT_EQ(logs.contains("agent: dropped the warm child: its backend is not installed"),
              c.logged);
    EXPECT_EQ(logged(logs, kWarming), 0u);
  }
}

TEST_F(WarmChildTest, AChildThatCannotStartLeavesTheSlotEmpty) {
  profile.dir = (workspace.path() / "gone").string();
  LogCapture logs;
  warm_child(pressed());
  EXPECT_TRUE(logs.contains("agent: couldn't warm a child: "));
  EXPECT_EQ(host->warm.state(), State::Empty);
  EXPECT_TRUE(agent.runs("claude").empty());
}

TEST_F(WarmChildTest, APressClaimedSlotIsFilledWithoutAClaim) {
  auto request = pressed();
  request.claim = false;
  request.number = host->warm.begin_warm_up();
  warm_child(std::move(request));
  EXPECT_EQ(host->warm.state(), State::Ready);
  ASSERT_TRUE(started(agent, "claude", 1));
}

} // namespace
} // namespace vorma::app::agent_window
