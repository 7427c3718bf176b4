/*
 * Checks the recording of always-allow grants at two levels. The plain test hands workspaces and
 * grants straight to `with_always_allow` and compares the returned lists. The fixture tests queue
 * asks on a run's consent list, answer them through `decide_consent`, and then look at the lines
 * sent to the asker, the stored workspace, the events and the log. The run's grants and the stored
 * settings are set up separately, which lets a test make them disagree.
 */
#include "app/agent_window/consent/always_allow_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/agent_window/host/controls.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/host/turn_core.h"
#include "app/llm/claude_cli/agent.h"
#include "app/settings/agent_workspaces.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using Strings = std::vector<std::string>;

// The starting workspace for both levels: "git" is already allowed and "docs" is switched on as
// "def-1". Changing either argument gives a server that no longer matches the grants `tool` makes
// by default.
settings::AgentWorkspace folder_with_docs(std::string definition = "def-1", bool enabled = true) {
  auto w = settings::testing::workspace("ws-1", "/tmp/one");
  w.always_allow = {"git"};
  w.mcp_decisions["docs"] = {enabled, std::move(definition)};
  return w;
}

AlwaysAllowGrant programs(Strings list) { return {"ws-1", std::move(list), std::nullopt}; }
AlwaysAllowGrant tool(std::string name, std::string definition = "def-1") {
  return {"ws-1", {}, ConsentTool{"docs", std::move(definition), std::move(name)}};
}

TEST(AlwaysAllowRecord, AGrantIsAddedToItsWorkspaceOnce) {
  auto with_search = folder_with_docs();
  with_search.always_allow_tools["docs"] = {"def-1", {"search"}};
  // The stored set belongs to another definition, so its "search" must not survive when "read" is
  // granted for "def-1".
  auto older_set = folder_with_docs();
  older_set.always_allow_tools["docs"] = {"def-0", {"search"}};
  struct Case {
    const char* name;
    settings::AgentWorkspace workspace;
    AlwaysAllowGrant grant;
    Strings programs;
    std::optional<settings::AllowedToolSet> tools;
  };
  const Case cases[] = {
      {"new programs, in the grant's order",
       folder_with_docs(),
       programs({"make", "git", "cargo"}),
       {"git", "make", "cargo"},
       std::nullopt},
      {"a program already listed", folder_with_docs(), programs({"git"}), {"git"}, std::nullopt},
      {"a first tool",
       folder_with_docs(),
       tool("search"),
       {"git"},
       settings::AllowedToolSet{"def-1", {"search"}}},
      {"another tool",
       with_search,
       tool("read"),
       {"git"},
       settings::AllowedToolSet{"def-1", {"search", "read"}}},
      {"a tool already allowed",
       with_search,
       tool("search"),
       {"git"},
       settings::AllowedToolSet{"def-1", {"search"}}},
      {"tools of an older definition give way",
       older_set,
       tool("read"),
       {"git"},
       settings::AllowedToolSet{"def-1", {"read"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto granted = with_always_allow(c.workspace, c.grant);
    ASSERT_TRUE(granted) << granted.error().message;
    EXPECT_EQ(granted->always_allow, c.programs);
    // Looked up with `find` because `operator[]` would create the entry, and the cases without
    // tools must show that none was made.
    const auto set = granted->always_allow_tools.find("docs");
    if (c.tools) {
      ASSERT_NE(set, granted->always_allow_tools.end());
      EXPECT_EQ(set->second, *c.tools);
    } else {
      EXPECT_EQ(set, granted->always_allow_tools.end());
    }
  }
  // The three ways to fail the server check: a decision that is disabled, one with another
  // definition, and none at all. The grant is the same each time, so only the workspace makes the
  // difference.
  for (const auto& [name, workspace] :
       {std::pair{"switched off", folder_with_docs("def-1", false)},
        std::pair{"redefined", folder_with_docs("def-2")},
        std::pair{"never decided", settings::testing::workspace("ws-1", "/tmp/one")}}) {
    auto granted = with_always_allow(workspace, tool("search"));
    ASSERT_FALSE(granted) << name;
    EXPECT_EQ(granted.error().message, kServerNoLongerAsAllowed) << name;
  }
}

// A run in "ws-1" asking through the consent waiting list, and the settings
// the answers are recorded in.
class AlwaysAllowDecision : public settings::testing::SettingsCommandTest {
protected:
  AlwaysAllowDecision() {
    app.register_state(state);
    core.events = events;
    settings::AgentSettings agents;
    agents.workspaces = {folder_with_docs()};
    use_settings(with_agents(std::move(agents)));
  }
  ~AlwaysAllowDecision() override { runtime.shutdown(); }

  // Sets what the run may do without touching the stored settings. `definition` becomes the server
  // entry's fingerprint, which asks queued later copy, so "def-0" here leads to a grant the stored
  // "def-1" refuses.
  void run_in_workspace(std::string definition = "def-1") {
    core.run->consent.set_grants(
        RunGrants{{"git"}, {{"docs", "mcp__docs__", std::move(definition), {}}}, "ws-1"});
  }
  // A given `outside` becomes the blocked path, which keeps the ask waiting even when its programs
  // are covered.
  void ask(std::string id, std::string command, std::optional<std::string> outside = {}) {
    PermissionAsk request;
    request.request_id = std::move(id);
    request.subject = std::move(command);
    request.subject_kind = llm::cli_agent::SubjectKind::Command;
    request.is_shell = true;
    request.blocked_path = std::move(outside);
    queue(std::move(request));
  }
  // The server lookup uses the pair in `mcp_tool`, not the subject. The subject is built first
  // because `name` is moved from afterwards.
  void ask_tool(std::string id, std::string name) {
    PermissionAsk request;
    request.request_id = std::move(id);
    request.subject = name + " (docs)";
    request.subject_kind = llm::cli_agent::SubjectKind::Tool;
    request.mcp_tool = std::pair{std::string("docs"), std::move(name)};
    queue(std::move(request));
  }
  // Goes straight to the waiting list without consulting `auto_allows_ask`, so even a command the
  // grants already cover waits for a decision.
  void queue(PermissionAsk request) {
    core.run->consent.queue_consent_request("turn-1", std::move(request),
                                            llm::claude_cli::claude_code_agent(), pipe.sender);
  }
  // Empties the pipe, so a second call returns just the lines sent since the first.
  Strings answered() {
    Strings out;
    while (auto line = pipe.receiver.try_recv())
      out.push_back(std::move(*line));
    return out;
  }
  // The expected line comes from the same agent that answers the asks, so the tests can compare
  // whole lines without knowing their format.
  static std::string allowed(std::string_view id) {
    return *llm::claude_cli::claude_code_agent().answer_consent(id, true);
  }
  const settings::AgentWorkspace& stored() { return now().agents.workspaces.front(); }

  TurnCore core;
  std::shared_ptr<testing::RecordedEvents> events = std::make_shared<testing::RecordedEvents>();
  channel::Pair<std::string> pipe = channel::make_unbounded<std::string>();
};

TEST_F(AlwaysAllowDecision, AlwaysAllowingProgramsAnswersWhatTheyCoverAndIsKept) {
  run_in_workspace();
  ask("1", "make && cargo build");
  ask("2", "make");         // covered by the grant
  ask("3", "make; ctest");  // ctest is not
  ask("4", "make", "/etc"); // reaches outside the folder
  // Ask 1 brings "make" and "cargo", so the run's programs grow from {git} to {git, make, cargo}.
  // That releases ask 2 within the same call, while 3 and 4 stay.
  ASSERT_TRUE(decide_consent(app, core, "1", "alwaysAllow"));
  EXPECT_EQ(answered(), (Strings{allowed("1"), allowed("2")}));
  EXPECT_EQ(stored().always_allow, (Strings{"git", "make", "cargo"}));
  // Both programs are written in one update, hence a single event.
  EXPECT_EQ(count_events("settings:changed"), 1u);
  const auto front = events->log().consents.back();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->id, "3");
  // Ask 3 is now in front with only ask 4 behind it.
  EXPECT_EQ(front->queued, 1u);

  // Granting what the workspace already allows writes nothing.
  ask("5", "git status");
  // Ask 5 stands behind 3 and 4, which shows that a decision goes by id and not by position.
  ASSERT_TRUE(decide_consent(app, core, "5", "alwaysAllow"));
  EXPECT_EQ(stored().always_allow, (Strings{"git", "make", "cargo"}));
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

TEST_F(AlwaysAllowDecision, AToolOfARedefinedServerIsAllowedButNotKept) {
  ::vorma::testing::LogCapture logs;
  run_in_workspace("def-0"); // the run began before the server was redefined
  ask_tool("1", "search");
  ask_tool("2", "search");
  // The run and its asks agree on "def-0", so the grant widens the run and ask 2 is answered along
  // with ask 1. The store holds "def-1", so the same grant is refused there.
  ASSERT_TRUE(decide_consent(app, core, "1", "alwaysAllow"));
  EXPECT_EQ(answered(), (Strings{allowed("1"), allowed("2")}));
  EXPECT_EQ(core.run->consent.grants()->servers.front().allowed_tools, Strings{"search"});
  EXPECT_TRUE(stored().always_allow_tools.empty());
  EXPECT_EQ(count_events("settings:changed"), 0u);
  EXPECT_TRUE(std::ranges::any_of(logs.lines(), [](const auto& line) {
    return line.level == log::Level::Error && line.target == "agent_window::window::work" &&
           line.message == "agent: couldn't record an always-allow: the server is no longer "
                           "switched on as it was when this was allowed";
  }));

  // For the server as it is, the tool is kept.
  run_in_workspace("def-1");
  ask_tool("3", "read");
  ASSERT_TRUE(decide_consent(app, core, "3", "alwaysAllow"));
  EXPECT_EQ(stored().always_allow_tools.at("docs"), (settings::AllowedToolSet{"def-1", {"read"}}));
}

TEST_F(AlwaysAllowDecision, AGrantForAWorkspaceThatIsGoneIsLogged) {
  ::vorma::testing::LogCapture logs;
  // The stored settings lose their workspaces while the run still names "ws-1", so the update has
  // nothing to write the grant into.
  use_settings(with_agents({}));
  run_in_workspace();
  ask("1", "make");
  ASSERT_TRUE(decide_consent(app, core, "1", "alwaysAllow"));
  // The asker still gets its yes: failing to keep the grant does not take back the answer.
  EXPECT_EQ(answered(), Strings{allowed("1")});
  EXPECT_TRUE(logs.contains("agent: couldn't record an always-allow: no workspace with id ws-1"));
}

} // namespace
} // namespace vorma::app::agent_window
