#include "app/agent_window/window/switching.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using settings::AgentWorkspace;
using Grants = std::vector<SwitchGrant>;

// A workspace without web search, commands, servers or grants.
AgentWorkspace bare(std::string id) {
  AgentWorkspace w;
  w.id = std::move(id);
  w.dir = "/srv/" + w.id;
  // Set by hand, so the cases do not depend on the default for web search.
  w.web_search = false;
  return w;
}

// 0: no bash; 1: bash, asking first; 2: bash without asking.
AgentWorkspace commands(AgentWorkspace w, int level) {
  // The tools are cleared first, so a workspace that already had bash can be brought down to level
  // 0. At that level commands is Confirm as well, and it is the empty tool list that makes the
  // difference.
  w.tools.clear();
  if (level > 0) w.tools = {settings::WorkspaceTool::Bash};
  w.commands =
      level == 2 ? settings::WorkspaceCommands::JustRun : settings::WorkspaceCommands::Confirm;
  return w;
}

AgentWorkspace server(AgentWorkspace w, std::string name, std::string definition,
                      bool enabled = true) {
  // The braces take enabled before definition, the other way round from this function's
  // parameters.
  w.mcp_decisions[std::move(name)] = {enabled, std::move(definition)};
  return w;
}

AgentWorkspace allowing(AgentWorkspace w, std::string server, std::string definition,
                        std::vector<std::string> tools) {
  // The definition given here is kept apart from the one in mcp_decisions, so a case can allow
  // tools for a definition the server no longer has.
  w.always_allow_tools[std::move(server)] = {std::move(definition), std::move(tools)};
  return w;
}

AgentWorkspace programs(AgentWorkspace w, std::vector<std::string> list) {
  w.always_allow = std::move(list);
  return w;
}

AgentWorkspace renamed(AgentWorkspace w, std::string id) {
  // Only the id changes. The folder stays that of the copied workspace, which does not matter to
  // switch_grants because it does not compare folders.
  w.id = std::move(id);
  return w;
}

TEST(SwitchGrants, NameWhatTheTargetAddsInTheOfferOrder) {
  // Two starting points that already ask before commands, so a case built on them sees only the
  // difference it adds.
  const AgentWorkspace asking = programs(commands(bare("a"), 1), {"git"});
  const AgentWorkspace docs = server(commands(bare("a"), 1), "docs", "d1");
  struct Case {
    const char* name;
    AgentWorkspace current;
    AgentWorkspace target;
    Grants grants;
  };
  // Most rows differ from their neighbour in one permission. In the row from just run to confirm,
  // the level falls from 2 to 1 and the current workspace could already run everything, so the
  // extra program and tool count for nothing, and docs is on with the same definition in both.
  const Case cases[] = {
      {"the same permissions", asking, renamed(asking, "t"), {}},
      {"web search",
       bare("a"),
       [] {
         auto t = bare("t");
         t.web_search = true;
         return t;
       }(),
       {SwitchGrant::WebSearch}},
      {"confirm to just run",
       commands(bare("a"), 1),
       commands(bare("t"), 2),
       {SwitchGrant::CommandsWithoutAsking}},
      {"no bash to confirm with an extra program",
       bare("a"),
       programs(commands(bare("t"), 1), {"make"}),
       {SwitchGrant::CommandsAskingFirst, SwitchGrant::SomePrograms}},
      {"programs the current already allows",
       programs(asking, {"git", "make"}),
       programs(commands(bare("t"), 1), {"make"}),
       {}},
      {"just run to confirm with extra programs and tools",
       server(commands(bare("a"), 2), "docs", "d1"),
       allowing(programs(renamed(docs, "t"), {"make"}), "docs", "d1", {"search"}),
       {}},
      {"a server on in both with another definition",
       docs,
       server(commands(bare("t"), 1), "docs", "d2"),
       {SwitchGrant::FolderMcpServers}},
      {"a server the current switched off",
       server(commands(bare("a"), 1), "docs", "d1", false),
       renamed(docs, "t"),
       {SwitchGrant::FolderMcpServers}},
      {"a server the target leaves off",
       commands(bare("a"), 1),
       server(commands(bare("t"), 1), "docs", "d1", false),
       {}},
      {"a tool beyond the current's",
       allowing(docs, "docs", "d1", {"read"}),
       allowing(renamed(docs, "t"), "docs", "d1", {"read", "write"}),
       {SwitchGrant::SomeMcpTools}},
      {"every grant",
       bare("a"),
       [&] {
         // From no commands to asking first, only one of the two command grants can apply, so this
         // row expects five of the six values.
         auto t = allowing(programs(renamed(docs, "t"), {"make"}), "docs", "d1", {"read"});
         t.web_search = true;
         return t;
       }(),
       {SwitchGrant::WebSearch, SwitchGrant::CommandsAskingFirst, SwitchGrant::SomePrograms,
        SwitchGrant::FolderMcpServers, SwitchGrant::SomeMcpTools}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The current workspace is found by its id "a", which is why the targets are given the id "t".
    const std::vector<AgentWorkspace> workspaces = {c.current, c.target};
    EXPECT_EQ(switch_grants(workspaces, "a", c.target), c.grants);
  }
  // With no current workspace to compare with, the switch never adds nothing.
  const std::vector<AgentWorkspace> only_target = {asking};
  // The target is the very workspace in the list, yet "gone" matches none, so the answer is still
  // a grant and the user is asked.
  EXPECT_EQ(switch_grants(only_target, "gone", asking), Grants{SwitchGrant::SomePrograms});
}

TEST(SwitchGrants, TheSentenceJoinsThePhrasesWithAndBeforeTheLast) {
  struct Case {
    Grants grants;
    const char* sentence;
  };
  // The phrase for asking first has a comma of its own, so the last sentence holds both a comma
  // and "and" although it joins just two grants.
  const Case cases[] = {
      {{SwitchGrant::SomePrograms}, "It would run some programs without asking."},
      {{SwitchGrant::WebSearch, SwitchGrant::CommandsWithoutAsking},
       "It would search the web and run commands without asking."},
      {{SwitchGrant::WebSearch, SwitchGrant::SomePrograms, SwitchGrant::FolderMcpServers},
       "It would search the web, run some programs without asking and use this folder's MCP "
       "servers."},
      {{SwitchGrant::CommandsAskingFirst, SwitchGrant::SomeMcpTools},
       "It would be able to run commands, asking first and use some MCP server tools without "
       "asking."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(switch_grants_sentence(c.grants), c.sentence);
}

TEST(SwitchGrants, AllowedToolsAreThoseARunWouldHonour) {
  using Records = std::vector<AllowedToolRecord>;
  const AgentWorkspace docs = server(commands(bare("w"), 1), "docs", "d1");
  struct Case {
    const char* name;
    AgentWorkspace workspace;
    Records records;
  };
  // The first row lists "search" before "read" and expects them back in that order, so the tools
  // are not sorted. In the other rows an outdated definition, a server switched off, or a command
  // level other than asking first each empties the list.
  const Case cases[] = {
      {"asking first",
       allowing(docs, "docs", "d1", {"search", "read"}),
       {{"docs", "d1", "search"}, {"docs", "d1", "read"}}},
      {"allowed for an older definition", allowing(docs, "docs", "d0", {"search"}), {}},
      {"a server switched off",
       allowing(server(commands(bare("w"), 1), "docs", "d1", false), "docs", "d1", {"search"}),
       {}},
      {"commands without asking", allowing(commands(docs, 2), "docs", "d1", {"search"}), {}},
      {"no commands", allowing(commands(docs, 0), "docs", "d1", {"search"}), {}},
      // "mcp__a__b__c" begins with both servers' prefixes, so neither has it.
      {"a name two servers claim",
       allowing(allowing(server(server(commands(bare("w"), 1), "a", "da"), "a__b", "dab"), "a",
                         "da", {"b__c", "x"}),
                "a__b", "dab", {"c"}),
       {{"a", "da", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the records in order, with the definition included, since that is what ties a
    // permission to the server as it was when the tool was allowed.
    EXPECT_EQ(workspace_allowed_tools(c.workspace), c.records);
  }
}

// An assistant named Ada in "ws-1" (active) beside "ws-2", "Research".
class SwitchFlowTest : public settings::testing::SettingsCommandTest {
protected:
  SwitchFlowTest() {
    app.register_state(state);
    use_settings(with_agents(agents()));
  }
  // This body runs before the members are destroyed, so the runtime has stopped while said and
  // logs are still there for any late task.
  ~SwitchFlowTest() override { runtime.shutdown(); }

  static settings::AgentSettings agents(std::optional<std::string> voice = std::nullopt,
                                        bool speaks = true) {
    settings::AgentSettings agents;
    // The identity is optional and has to be created before its fields are set. With no voice
    // given it stays unset, and the flow falls back to the default voice.
    agents.identity = settings::AgentIdentity{};
    agents.identity->name = "Ada";
    agents.identity->voice = std::move(voice);
    agents.identity->speaks = speaks;
    agents.workspaces = {settings::testing::workspace("ws-1", "/tmp/one"),
                         settings::testing::workspace("ws-2", "/tmp/two", {}, "Research")};
    agents.active_id = "ws-1";
    return agents;
  }

  void flow(std::string_view id) {
    // Calls the flow directly and not as a task, so everything it did can be checked as soon as
    // this returns. The display name is the same whatever the id, since the flow does not look it
    // up.
    switch_workspace_flow(app, id, "Research",
                          [this](std::string_view text, std::string_view voice) {
                            said.push_back(std::string(text) + " / " + std::string(voice));
                            return say_answer;
                          });
  }
  std::vector<std::string> bubble_errors() const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == "agent:error")
        out.push_back(e.target.value_or("all") + " " + e.payload.dump());
    return out;
  }

  Status say_answer{};
  std::vector<std::string> said;
  vorma::testing::LogCapture logs;
};

TEST_F(SwitchFlowTest, ASwitchIsConfirmedAloudWithTheAssistantsVoiceWhenItSpeaks) {
  struct Case {
    const char* name;
    settings::AgentSettings agents;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no voice chosen", agents(), {"Working in Research. / tovi"}},
      {"a chosen voice", agents("zoe"), {"Working in Research. / zoe"}},
      {"a silent assistant", agents(std::nullopt, false), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts ws-1 back as the active workspace, so every row makes a real switch, and sets the row's
    // voice and speaking choice.
    use_settings(with_agents(c.agents));
    said.clear();
    flow("ws-2");
    EXPECT_EQ(now().agents.active_id, "ws-2");
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(bubble_errors().empty());
  }
}

TEST_F(SwitchFlowTest, AFailedSwitchIsShownOnTheBubbleAndSaysNothing) {
  // No workspace has this id, so the change itself fails and the flow ends before it asks whether
  // the assistant speaks.
  flow("ws-9");
  EXPECT_EQ(now().agents.active_id, "ws-1");
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(bubble_errors(),
            std::vector<std::string>{R"(agent "Couldn't switch to that folder.")"});
  EXPECT_TRUE(logs.contains("[agent] spoken switch to ws-9 failed: no workspace with id ws-9"));
}

TEST_F(SwitchFlowTest, AConfirmationThatCannotBeSaidLeavesTheSwitchStanding) {
  // Only the sentence fails here. The new workspace stays active and the bubble shows no error;
  // the debug line is the one trace of it.
  say_answer = fail("A voice is already playing.");
  flow("ws-2");
  EXPECT_EQ(now().agents.active_id, "ws-2");
  const auto lines = logs.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& line) {
    return line.level == log::Level::Debug && line.target == "agent_window::window::switching" &&
           line.message ==
               "[agent] the switch was not confirmed aloud: A voice is already playing.";
  }));
  EXPECT_TRUE(bubble_errors().empty());
}

TEST_F(SwitchFlowTest, TheOfferGoesToTheBubbleOnlyWithItsKeysInOrder) {
  emit_switch_offer(app, "ws-2", "Research", "It would search the web.");
  const auto sent = shell.emitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "agent:switch-offer");
  EXPECT_EQ(sent[0].target, "agent");
  // The raw text is compared, not the parsed payload, so the order of the keys is checked as well.
  EXPECT_EQ(sent[0].text,
            R"({"workspaceId":"ws-2","name":"Research","grants":"It would search the web."})");
}

} // namespace
} // namespace vorma::app::agent_window
