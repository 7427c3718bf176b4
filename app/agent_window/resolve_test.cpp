/*
 * Checks which assistant is chosen from the settings and a live or stored meeting, and what the
 * bubble is told about it. The choice itself is tested on plain settings values, the live case
 * through an app state whose session and settings the tests change, and the stored case through a
 * database pool. The tests start from two_workspaces(), where "a" is active and is not asked for
 * by id, so a result of "a" means the choice fell back to the active workspace.
 */
#include "app/agent_window/resolve.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/database/testing/library_fixture.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using settings::AgentIdentity;
using settings::AgentSettings;
using settings::AgentWorkspace;
using settings::testing::workspace;

// Holds a third workspace, whose id "None" differs from the reserved "none" only in case, so that
// a comparison ignoring case would fail the table below.
AgentSettings two_workspaces() {
  AgentSettings agents;
  agents.identity.emplace();
  agents.identity->name = "Ada";
  agents.workspaces = {workspace("a", "/w/a"), workspace("b", "/w/b"),
                       workspace("None", "/w/upper")};
  agents.active_id = "a";
  return agents;
}

// Keeps "no assistant" as nullopt instead of an empty id, so that a case can expect it directly.
std::optional<std::string> resolved_id(const std::optional<settings::AgentProfile>& profile) {
  return profile ? std::optional(profile->workspace_id) : std::nullopt;
}

TEST(ResolveAgentWorkspace, PicksTheNamedTheActiveOrNoWorkspace) {
  // The workspaces and the active id stay in place, so a result of none in these rows can come
  // only from the missing identity.
  AgentSettings no_identity = two_workspaces();
  no_identity.identity.reset();
  // Workspaces still exist here; the row shows that none of them stands in for a missing active
  // id.
  AgentSettings no_active = two_workspaces();
  no_active.active_id.reset();
  struct Case {
    const char* name;
    AgentSettings agents;
    std::optional<std::string> id;
    std::optional<std::string> resolved;
  };
  // The row "none " gives nobody because no workspace has that id, as with "gone", while "None" is
  // found because one does.
  const std::vector<Case> cases = {
      {"no id: the active one", two_workspaces(), std::nullopt, "a"},
      {"a named workspace", two_workspaces(), "b", "b"},
      {"\"none\": nobody", two_workspaces(), "none", std::nullopt},
      {"\"None\" is an ordinary id", two_workspaces(), "None", "None"},
      {"\"none \" is an ordinary id", two_workspaces(), "none ", std::nullopt},
      {"a removed workspace", two_workspaces(), "gone", std::nullopt},
      {"no identity", no_identity, "b", std::nullopt},
      {"no identity, active", no_identity, std::nullopt, std::nullopt},
      {"no active workspace", no_active, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolved_id(resolve_agent_workspace(c.agents, c.id)), c.resolved) << c.name;
    // Runs the same table through a pin: a pin without an id must fall back to the active
    // workspace just as a missing id does.
    const std::optional<MeetingPin> pin = MeetingPin{"m1", c.id};
    EXPECT_EQ(resolved_id(resolve_agent_for(c.agents, pin)), c.resolved) << c.name;
  }
  EXPECT_EQ(resolved_id(resolve_agent_for(two_workspaces(), std::nullopt)), "a");
  // The name comes from the identity that the workspaces share, so "b" answers as "Ada" too.
  EXPECT_EQ(resolve_agent_workspace(two_workspaces(), "b")->name, "Ada");
}

class CurrentAgentTest : public settings::testing::SettingsCommandTest {
protected:
  CurrentAgentTest() {
    // resolve_agent_profile gets only the app handle, so the state must be registered there to be
    // found.
    app.register_state(state);
    use_settings(with_agents(two_workspaces()));
  }
  // Sets both fields under one lock, which is released on return, before the code under test reads
  // the session. Needs a session, so it can't be used once state->session is reset.
  void pin(std::optional<std::string> meeting, std::optional<std::string> choice) {
    auto session = state->session->lock_session();
    session->last_meeting_id = std::move(meeting);
    session->agent_workspace_choice = std::move(choice);
  }
  // Gives the payloads in the order they were sent and skips other events; a profile sent to a
  // target other than "agent" fails the calling test.
  std::vector<OrderedJson> profiles_sent() const {
    std::vector<OrderedJson> out;
    for (const auto& e : shell.emitted())
      if (e.event == "agent:profile") {
        EXPECT_EQ(e.target, "agent");
        out.push_back(e.payload);
      }
    return out;
  }
};

TEST_F(CurrentAgentTest, TheLiveMeetingsPinDecidesElseTheActiveWorkspace) {
  struct Case {
    const char* name;
    std::optional<std::string> meeting;
    std::optional<std::string> choice;
    std::optional<std::string> resolved;
  };
  // The meeting id is what makes a pin: choice "b" with no meeting still gives "a", and with "m1"
  // it gives "b".
  const std::vector<Case> cases = {
      {"no meeting", std::nullopt, std::nullopt, "a"},
      {"a choice without a meeting is not a pin", std::nullopt, "b", "a"},
      {"a live meeting without a pin", "m1", std::nullopt, "a"},
      {"pinned to a workspace", "m1", "b", "b"},
      {"pinned to \"none\"", "m1", "none", std::nullopt},
      {"pinned to a removed workspace", "m1", "gone", std::nullopt},
  };
  for (const Case& c : cases) {
    // Overwrites both fields each time, so no case inherits the pin of the one before.
    pin(c.meeting, c.choice);
    EXPECT_EQ(resolved_id(current_agent(*state)), c.resolved) << c.name;
    const auto named = current_agent_profile(*state);
    EXPECT_EQ(named ? std::optional(named->profile.workspace_id) : std::nullopt, c.resolved)
        << c.name;
  }
}

TEST_F(CurrentAgentTest, TheProfileCarriesItsWorkspacesShownName) {
  AgentSettings agents = two_workspaces();
  // Spaces around the stored name must not reach the profile: "  Notes " comes out as "Notes".
  agents.workspaces[0].name = "  Notes ";
  use_settings(with_agents(agents));
  EXPECT_EQ(current_agent_profile(*state)->workspace_name, "Notes");
  // "a" is still the active workspace, so the name has to follow the pinned one.
  pin("m1", "b");
  EXPECT_EQ(current_agent_profile(*state)->workspace_name, "b");
}

TEST_F(CurrentAgentTest, WithoutSettingsOrSessionThereIsNoPinAndNoAssistant) {
  // The session goes first to keep the two causes apart: without it only the pin is lost and "a"
  // still answers; without settings there is nobody.
  state->session.reset();
  EXPECT_EQ(live_meeting_pin(*state), std::nullopt);
  EXPECT_EQ(resolved_id(current_agent(*state)), "a");
  state->settings.reset();
  EXPECT_EQ(current_agent(*state), std::nullopt);
}

// Compares the dumped text, so a changed key order fails as well as a changed value.
TEST(AgentProfileJson, WritesEveryKeyInOrder) {
  AgentSettings agents = two_workspaces();
  agents.identity->aliases = {"Addy"};
  agents.identity->backend = settings::AgentBackend::Codex;
  agents.identity->mode = settings::AgentMode::OnAddress;
  agents.identity->heard_from = settings::AgentHeardFrom::AnyoneOnTheCall;
  agents.identity->reads_library = true;
  // Changes "b" while "a" stays active, so the tools, commands and decisions in the output must
  // come from the workspace asked for.
  AgentWorkspace& granted = agents.workspaces[1];
  // Without a granted tool the JSON would say "confirm" in spite of JustRun.
  granted.tools = {settings::WorkspaceTool::Bash};
  granted.commands = settings::WorkspaceCommands::JustRun;
  // A definition is JSON text but is written as a string, with its quotes escaped, not as a nested
  // object. A disabled server with an empty definition is still listed.
  granted.mcp_decisions = {{"files", {true, "{\"command\":\"x\"}"}}, {"web", {false, ""}}};
  const auto profile = resolve_agent_workspace(agents, "b");
  ASSERT_TRUE(profile);
  EXPECT_EQ(agent_profile_json(NamedProfile{*profile, "Bee"}).dump(),
            R"({"id":"b","name":"Ada","aliases":["Addy"],"dir":"/w/b","backend":"codex",)"
            R"("mode":"onAddress","speaks":true,"tools":["bash"],"spokenCommands":"justRun",)"
            R"("heardFrom":"anyoneOnTheCall","readsLibrary":true,"mcpDecisions":{"files":)"
            R"({"enabled":true,"definition":"{\"command\":\"x\"}"},"web":{"enabled":false,)"
            R"("definition":""}},"workspaceName":"Bee"})");
  EXPECT_TRUE(agent_profile_json(std::nullopt).is_null());
}

TEST(AgentProfileJson, SpokenCommandsAreConfirmedUnlessAToolIsGranted) {
  struct Case {
    std::vector<settings::WorkspaceTool> tools;
    settings::WorkspaceCommands commands;
    const char* spoken;
  };
  // "justRun" needs both a granted tool and the JustRun setting; either one alone still gives
  // "confirm".
  const std::vector<Case> cases = {
      {{}, settings::WorkspaceCommands::JustRun, "confirm"},
      {{}, settings::WorkspaceCommands::Confirm, "confirm"},
      {{settings::WorkspaceTool::Bash}, settings::WorkspaceCommands::Confirm, "confirm"},
      {{settings::WorkspaceTool::Bash}, settings::WorkspaceCommands::JustRun, "justRun"},
  };
  for (const Case& c : cases) {
    AgentSettings agents = two_workspaces();
    agents.workspaces[0].tools = c.tools;
    agents.workspaces[0].commands = c.commands;
    const auto profile = resolve_agent_workspace(agents, std::nullopt);
    ASSERT_TRUE(profile);
    EXPECT_EQ(agent_profile_json(NamedProfile{*profile, "a"})["spokenCommands"], c.spoken);
  }
}

TEST_F(CurrentAgentTest, ResolvingTellsTheBubbleAndWakesTheHostTick) {
  state->assistant = AssistantHost::create(std::make_shared<NoDictationRefusal>(), {});
  // Empties the signal first, so that the take() at the end can succeed only because of the two
  // resolves.
  state->assistant->host_tick_signal().take();

  resolve_agent_profile(app);
  pin("m1", "none");
  resolve_agent_profile(app);

  const auto sent = profiles_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["id"], "a");
  EXPECT_EQ(sent[0]["workspaceName"], "a");
  // Having no assistant is sent as well, as a null payload, not passed over in silence.
  EXPECT_TRUE(sent[1].is_null());
  EXPECT_TRUE(state->assistant->host_tick_signal().take());
}

TEST_F(CurrentAgentTest, AFolderThatIsNotUtf8IsNotSentAndOnlyNotedAtDebugLevel) {
  ::vorma::testing::LogCapture logs;
  AgentSettings agents = two_workspaces();
  // The byte 0xff can't occur in UTF-8, so this folder can't be written out as JSON text.
  agents.workspaces[0].dir = "/w/caf\xff";
  use_settings(with_agents(agents));
  resolve_agent_profile(app);
  // Not even a null is sent, since that would tell the bubble there is no assistant.
  EXPECT_TRUE(profiles_sent().empty());
  bool noted = false;
  for (const auto& line : logs.lines()) {
    EXPECT_NE(line.level, log::Level::Error) << line.message;
    noted |= line.level == log::Level::Debug && line.target == "vorma_app::agent_window::resolve" &&
             line.message.starts_with("agent: no bubble to tell which assistant runs: ");
  }
  EXPECT_TRUE(noted);
}

class MeetingAssistantTest : public database::testing::LibraryTest {};

TEST_F(MeetingAssistantTest, AStoredMeetingsPinDecides) {
  exec("INSERT INTO meeting (id, startedAt, agentWorkspaceId) VALUES "
       "('m-b', 1, 'b'), ('m-none', 2, 'none'), ('m-unpinned', 3, NULL)");
  ::vorma::testing::LogCapture logs;
  const AgentSettings agents = two_workspaces();
  EXPECT_EQ(resolved_id(read_meeting_assistant(pool(), "m-b", agents)), "b");
  EXPECT_EQ(read_meeting_assistant(pool(), "m-none", agents), std::nullopt);
  EXPECT_EQ(resolved_id(read_meeting_assistant(pool(), "m-unpinned", agents)), "a");
  // A meeting without a row gives none, unlike an unpinned row, which falls back to "a". It counts
  // as no error, so the log stays empty.
  EXPECT_EQ(read_meeting_assistant(pool(), "m-missing", agents), std::nullopt);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(MeetingAssistantTest, AReadErrorWarnsAndGivesNone) {
  // Makes the query itself fail, which a missing row does not. The result is none in both cases;
  // only the warning tells them apart.
  exec("ALTER TABLE meeting RENAME TO meeting_elsewhere");
  ::vorma::testing::LogCapture logs;
  EXPECT_EQ(read_meeting_assistant(pool(), "m-b", two_workspaces()), std::nullopt);
  bool warned = false;
  for (const auto& line : logs.lines())
    warned |= line.level == log::Level::Warn && line.target == "vorma_app::agent_window::resolve" &&
              line.message.starts_with("agent: could not read meeting m-b's assistant: ");
  EXPECT_TRUE(warned);
}

} // namespace
} // namespace vorma::app::agent_window
