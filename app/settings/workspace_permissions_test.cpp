/*
 * Runs the workspace permission commands against a seeded workspace `w` and compares whole
 * settings documents before and after. A test seeds with use_backend, copies the settings, sends a
 * command through `call`, then hands the copy to expect_written or expect_untouched. Both helpers
 * count from events_before, which use_backend sets, so after a write a new seed is needed before
 * either is used again. The second workspace, `other`, makes a change that lands in the wrong
 * place break the comparison.
 */
#include "app/settings/workspace_permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/settings/agent_workspaces.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::settings {
namespace {

using testing::workspace;

using Tools = std::vector<WorkspaceTool>;
constexpr auto kConfirm = WorkspaceCommands::Confirm;
constexpr auto kJustRun = WorkspaceCommands::JustRun;

class WorkspacePermissionsTest : public testing::SettingsCommandTest {
protected:
  WorkspacePermissionsTest() {
    app.register_state(state);
    use_backend(AgentBackend::ClaudeCode);
  }

  // Workspace "w" in /work/acme with the given commands set-up, and "other".
  void use_backend(std::optional<AgentBackend> backend, Tools tools = {},
                   WorkspaceCommands commands = kConfirm) {
    AgentWorkspace w = workspace("w", "/work/acme", 5, "Acme");
    w.tools = std::move(tools);
    w.commands = commands;
    // `git` is listed twice so that forgetting it has to remove more than the first match.
    w.always_allow = {"git", "make", "git"};
    // The tools were allowed under `d1`, the definition the decisions below enable, so nothing is
    // due for pruning at the start. `a` has two tools and `b` one, so a tool can be taken away
    // with and without emptying its entry.
    w.always_allow_tools = {{"a", {"d1", {"read", "write"}}}, {"b", {"d1", {"read"}}}};
    w.mcp_decisions = {{"a", {true, "d1"}}, {"b", {true, "d1"}}};
    std::optional<AgentIdentity> identity;
    if (backend) {
      identity = AgentIdentity{};
      identity->name = "Ada";
      identity->backend = *backend;
    }
    use_settings(with_agents({identity, {w, workspace("other", "/other")}, "w"}));
    // Counted after the settings are in place, so that events from earlier cases stay out of the
    // difference the helpers check.
    events_before = count_events("settings:changed");
  }
  const AgentWorkspace& w() { return *find_workspace(now().agents.workspaces, "w"); }
  CommandResult call(CommandResult (*body)(CommandContext&), const char* name, Json args) {
    // Fills in `w` only when the case gave no id. An id already present is kept, even an empty
    // one, which the missing-workspace test needs.
    args["workspaceId"] = args.value("workspaceId", "w");
    return run(body, name, std::move(args));
  }
  CommandResult set_commands(Json choice, bool confirmed) {
    return call(settings_set_workspace_commands_command, "settings_set_workspace_commands",
                {{"choice", std::move(choice)}, {"confirmed", confirmed}});
  }
  // Only workspace "w" changed, as `change` says, and the windows heard the answer.
  template <class Change>
  void expect_written(const CommandResult& answer, const Settings& before, Change change) {
    // A failed ASSERT ends this helper but not the test that called it, so a test that goes on to
    // read the answer has to check it itself.
    ASSERT_TRUE(answer) << answer.error().message;
    Settings expected = before;
    for (AgentWorkspace& each : expected.agents.workspaces)
      if (each.id == "w") change(each);
    EXPECT_EQ(now(), expected);
    // One command sends one event, however much it changed. Stopping here also keeps back() from
    // being called on an empty list.
    ASSERT_EQ(count_events("settings:changed"), events_before + 1);
    EXPECT_EQ(shell.emitted().back().payload, settings_to_json(now()));
  }
  void expect_untouched(const Settings& before) {
    EXPECT_EQ(now(), before);
    EXPECT_EQ(count_events("settings:changed"), events_before);
  }

  std::size_t events_before = 0; // settings:changed sent before the case
};

// A choice is stored in two halves: `off` empties the tools and puts commands back to Confirm,
// `ask` stores Bash with Confirm, `justRun` stores Bash with JustRun. The question comes when the
// move ends unconfined, did not start there and was not confirmed. JustRun without a tool does not
// count as unconfined, so choosing `justRun` from there still asks.
TEST_F(WorkspacePermissionsTest, OnlyAnUnconfirmedMoveIntoUnconfinedCommandsAsks) {
  struct Case {
    const char* name;
    std::optional<AgentBackend> backend;
    Tools tools;
    WorkspaceCommands commands;
    const char* choice;
    bool confirmed;
    bool asks;
    // Left empty in rows that ask, since those are compared with the settings from before the
    // call.
    Tools tools_after;
    WorkspaceCommands commands_after;
  };
  const Tools bash = {WorkspaceTool::Bash};
  const Case cases[] = {
      {"claude code, ask to just run",
       AgentBackend::ClaudeCode,
       bash,
       kConfirm,
       "justRun",
       false,
       true,
       {},
       {}},
      {"confirmed", AgentBackend::ClaudeCode, bash, kConfirm, "justRun", true, false, bash,
       kJustRun},
      {"no assistant counts as claude code",
       std::nullopt,
       {},
       kConfirm,
       "justRun",
       false,
       true,
       {},
       {}},
      {"codex never asks", AgentBackend::Codex, bash, kConfirm, "justRun", false, false, bash,
       kJustRun},
      {"already just running", AgentBackend::ClaudeCode, bash, kJustRun, "justRun", false, false,
       bash, kJustRun},
      {"just run without a tool was not unconfined",
       AgentBackend::ClaudeCode,
       {},
       kJustRun,
       "justRun",
       false,
       true,
       {},
       {}},
      {"off", AgentBackend::ClaudeCode, bash, kJustRun, "off", false, false, {}, kConfirm},
      {"ask", AgentBackend::ClaudeCode, {}, kConfirm, "ask", false, false, bash, kConfirm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_backend(c.backend, c.tools, c.commands);
    const Settings before = now();
    const auto answer = set_commands(c.choice, c.confirmed);
    ASSERT_TRUE(answer) << answer.error().message;
    if (c.asks) {
      // Comparing the text also fixes the member order: sorted keys would put `dir` before `kind`,
      // so the answer has to keep the order it was built in.
      EXPECT_EQ(answer->dump(), R"({"kind":"needsConfirmation","dir":"/work/acme"})");
      expect_untouched(before);
      continue;
    }
    expect_written(answer, before, [&](AgentWorkspace& each) {
      each.tools = c.tools_after;
      each.commands = c.commands_after;
    });
    ASSERT_TRUE(answer->is_object());
    EXPECT_EQ(answer->begin().key(), "kind");
    EXPECT_EQ((*answer)["kind"], "written");
    EXPECT_EQ((*answer)["settings"], settings_to_json(now()));
  }
}

// Confirmation is given, so a bad choice cannot be hidden behind a needsConfirmation answer. Names
// are matched with their case, and the object form needs exactly one member whose value is null.
TEST_F(WorkspacePermissionsTest, AChoiceIsATextOrAOneMemberObjectOfTheThree) {
  const Settings before = now();
  for (const Json& bad : {Json("always"), Json("JustRun"), Json(5), Json::array({"ask"}),
                          Json{{"ask", 1}}, Json{{"ask", nullptr}, {"off", nullptr}}}) {
    SCOPED_TRACE(bad.dump());
    const auto answer = set_commands(bad, true);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message.find("invalid args `choice`"), std::string::npos)
        << answer.error().message;
  }
  expect_untouched(before);
  // The seed already has no tools and waits for approval, so `off` leaves the document equal to
  // the one before, yet the write is still announced once.
  const auto answer = set_commands(Json{{"off", nullptr}}, false);
  expect_written(answer, before, [](AgentWorkspace& each) { each.tools.clear(); });
}

TEST_F(WorkspacePermissionsTest, WebSearchIsSwitched) {
  const Settings before = now();
  const auto answer = call(settings_set_workspace_web_search_command,
                           "settings_set_workspace_web_search", {{"on", false}});
  expect_written(answer, before, [](AgentWorkspace& each) { each.web_search = false; });
  EXPECT_EQ(*answer, settings_to_json(now()));
}

TEST_F(WorkspacePermissionsTest, ForgettingAProgramDropsEveryEntryOfIt) {
  const Settings before = now();
  auto answer = call(settings_forget_workspace_allowed_program_command,
                     "settings_forget_workspace_allowed_program", {{"program", "git"}});
  expect_written(answer, before, [](AgentWorkspace& each) { each.always_allow = {"make"}; });

  // Not in the list: nothing changes, and the windows hear all the same.
  answer = call(settings_forget_workspace_allowed_program_command,
                "settings_forget_workspace_allowed_program", {{"program", "Make"}});
  ASSERT_TRUE(answer);
  // events_before still dates from the seed, so both calls are counted. `Make` does not match
  // `make` because case matters.
  EXPECT_EQ(count_events("settings:changed"), events_before + 2);
  EXPECT_EQ(w().always_allow, std::vector<std::string>{"make"});
}

// Forgetting `read` takes the whole entry of `b` with it, while `a` loses `write` and keeps
// `read`. The unknown server `c` and the unknown tool `delete` change nothing, but still count as
// written and send their event.
TEST_F(WorkspacePermissionsTest, ForgettingAServersLastToolDropsItsEntry) {
  struct Case {
    const char* server;
    const char* tool;
    std::map<std::string, AllowedToolSet> after;
  };
  const Case cases[] = {
      {"b", "read", {{"a", {"d1", {"read", "write"}}}}},
      {"a", "write", {{"a", {"d1", {"read"}}}, {"b", {"d1", {"read"}}}}},
      {"c", "read", {{"a", {"d1", {"read", "write"}}}, {"b", {"d1", {"read"}}}}},
      {"a", "delete", {{"a", {"d1", {"read", "write"}}}, {"b", {"d1", {"read"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + "/" + c.tool);
    use_backend(AgentBackend::ClaudeCode);
    const Settings before = now();
    const auto answer =
        call(settings_forget_workspace_allowed_tool_command,
             "settings_forget_workspace_allowed_tool", {{"server", c.server}, {"tool", c.tool}});
    expect_written(answer, before,
                   [&](AgentWorkspace& each) { each.always_allow_tools = c.after; });
  }
}

// The tools of `a` survive only while it is enabled with `d1`, the definition they were allowed
// under: disabling it drops them, and so does enabling `d2`. In the array form the position
// decides, enabled first and definition second.
TEST_F(WorkspacePermissionsTest, ADecisionPrunesAllowedToolsOfEveryServerItNoLongerCovers) {
  struct Case {
    const char* name;
    Json decision;
    McpDecision stored;
    std::vector<std::string> servers_kept;
  };
  const Case cases[] = {
      {"disabled", {{"enabled", false}, {"definition", "d1"}}, {false, "d1"}, {"b"}},
      {"another definition", {{"enabled", true}, {"definition", "d2"}}, {true, "d2"}, {"b"}},
      {"as an array", Json::array({true, "d1"}), {true, "d1"}, {"a", "b"}},
      {"other keys skipped",
       {{"enabled", true}, {"definition", "d1"}, {"x", 1}},
       {true, "d1"},
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_backend(AgentBackend::ClaudeCode);
    const Settings before = now();
    const auto answer =
        call(settings_decide_workspace_mcp_server_command, "settings_decide_workspace_mcp_server",
             {{"name", "a"}, {"decision", c.decision}});
    expect_written(answer, before, [&](AgentWorkspace& each) {
      each.mcp_decisions["a"] = c.stored;
      std::erase_if(each.always_allow_tools, [&](const auto& entry) {
        return std::ranges::find(c.servers_kept, entry.first) == c.servers_kept.end();
      });
    });
  }

  // A server without a decision loses its allowed tools on the next decision.
  use_backend(AgentBackend::ClaudeCode);
  const auto answer =
      call(settings_decide_workspace_mcp_server_command, "settings_decide_workspace_mcp_server",
           {{"name", "new"}, {"decision", {{"enabled", true}, {"definition", "n"}}}});
  ASSERT_TRUE(answer);
  // `new` joins the two seeded decisions. `a` and `b` are still enabled for `d1`, so their tools
  // stay.
  EXPECT_EQ(w().mcp_decisions.size(), 3u);
  EXPECT_EQ(w().always_allow_tools.size(), 2u);
  EXPECT_FALSE(w().always_allow_tools.contains("c"));
}

// The object form ignores extra keys but needs both members with the right types; the array form
// needs exactly two elements in the right order.
TEST_F(WorkspacePermissionsTest, AMalformedDecisionIsAnArgumentError) {
  const Settings before = now();
  for (const Json& bad : {Json{{"enabled", true}}, Json{{"definition", "d"}},
                          Json{{"enabled", 1}, {"definition", "d"}}, Json::array({true}),
                          Json::array({true, "d", 3}), Json::array({"d", true}), Json("d")}) {
    SCOPED_TRACE(bad.dump());
    const auto answer =
        call(settings_decide_workspace_mcp_server_command, "settings_decide_workspace_mcp_server",
             {{"name", "a"}, {"decision", bad}});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message.find("invalid args `decision`"), std::string::npos)
        << answer.error().message;
  }
  expect_untouched(before);
}

// The arguments are valid apart from the id, so the lookup is what fails. `W` shows that ids are
// compared with their case, and the empty text that it is not taken for a default.
TEST_F(WorkspacePermissionsTest, EveryCommandFailsForAMissingWorkspace) {
  struct Case {
    CommandResult (*body)(CommandContext&);
    const char* name;
    Json args;
  };
  const Case cases[] = {
      {settings_set_workspace_commands_command,
       "settings_set_workspace_commands",
       {{"choice", "off"}, {"confirmed", false}}},
      {settings_set_workspace_web_search_command,
       "settings_set_workspace_web_search",
       {{"on", true}}},
      {settings_forget_workspace_allowed_program_command,
       "settings_forget_workspace_allowed_program",
       {{"program", "git"}}},
      {settings_forget_workspace_allowed_tool_command,
       "settings_forget_workspace_allowed_tool",
       {{"server", "a"}, {"tool", "read"}}},
      {settings_decide_workspace_mcp_server_command,
       "settings_decide_workspace_mcp_server",
       {{"name", "a"}, {"decision", {{"enabled", false}, {"definition", "d1"}}}}},
  };
  const Settings before = now();
  for (const Case& c : cases) {
    for (const char* id : {"W", ""}) {
      SCOPED_TRACE(std::string(c.name) + " " + id);
      Json args = c.args;
      args["workspaceId"] = id;
      const auto answer = call(c.body, c.name, args);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().message, std::string("no workspace with id ") + id);
    }
  }
  expect_untouched(before);
}

} // namespace
} // namespace vorma::app::settings
