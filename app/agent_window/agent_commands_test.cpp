/*
 * Runs the workspace menu command on settings put in place by the shared fixture and checks the
 * order, the display names and the current id in its answer. The menu tests go through menu(),
 * which runs the command and hands back its JSON, or through listed(), which picks one member out
 * of each workspace entry. The last test uses the plain fixture, which has no registered state, to
 * fix the refusal text of commands that need it.
 */
#include "app/agent_window/agent_commands.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include "app/engine/engine_commands.h"
#include "app/recording/recording_commands.h"
#include "app/settings/settings_commands.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

using settings::AgentIdentity;
using settings::AgentMode;
using settings::AgentWorkspace;
using settings::AsrModelVersion;
using settings::Settings;

using settings::testing::SettingsCommandTest;
using settings::testing::workspace;

class WorkspaceMenuTest : public SettingsCommandTest {
protected:
  // Registering the state is what lets the command run at all; StateCommandsWaitForTheState leaves
  // this step out and gets a refusal.
  WorkspaceMenuTest() { app.register_state(state); }
  OrderedJson menu() {
    auto answer = run(agent_workspace_menu_command, "agent_workspace_menu");
    EXPECT_TRUE(answer) << answer.error().message;
    // On a failed command the expectation above has already reported the error, and the empty JSON
    // avoids reading a value that is not there.
    return answer ? *answer : OrderedJson();
  }
  std::vector<std::string> listed(const char* member) {
    std::vector<std::string> out;
    // The answer stays in a local because the loop walks a reference into it.
    const OrderedJson answer = menu();
    for (const auto& entry : answer["workspaces"])
      out.push_back(entry[member].get<std::string>());
    return out;
  }
};

TEST_F(WorkspaceMenuTest, NoWorkspacesGiveAnEmptyMenu) {
  EXPECT_EQ(menu().dump(), R"({"current":null,"workspaces":[]})");
}

TEST_F(WorkspaceMenuTest, MostRecentlyUsedFirstAndNeverUsedLastInStoredOrder) {
  // The two workspaces with the value 5 must keep their stored order, and so must the two without
  // a value. UINT64_MAX checks that the largest possible value sorts first instead of wrapping
  // round.
  use_settings(
      with_agents({AgentIdentity{},
                   {workspace("five", "/w/5", 5), workspace("none-a", "/w/a"),
                    workspace("nine", "/w/9", 9), workspace("none-b", "/w/b"),
                    workspace("five-again", "/w/5b", 5), workspace("huge", "/w/h", UINT64_MAX)},
                   std::nullopt}));
  EXPECT_EQ(listed("id"),
            (std::vector<std::string>{"huge", "nine", "five", "five-again", "none-a", "none-b"}));
  // The name is "h", the last part of the folder path, and not the id "huge". Comparing the dump
  // also fixes the order of the members.
  const OrderedJson first = menu()["workspaces"][0];
  EXPECT_EQ(first.dump(), R"({"id":"huge","name":"h","dir":"/w/h"})");
}

TEST_F(WorkspaceMenuTest, NamesComeFromTheNameOrTheFolderPath) {
  struct Case {
    std::optional<std::string> name;
    std::string dir;
    std::string listed_name;
    std::string listed_dir;
  };
  // A name is trimmed, and a missing or blank one gives way to the last part of the path. Both
  // kinds of slash separate, and trailing ones are skipped, so "/home/me\\mixed/tail\\" gives
  // "tail"; "/" has no part left and is listed as itself. The invalid byte 0xFF comes out as the
  // replacement character in both members.
  const std::vector<Case> cases = {
      {"  Work  ", "/home/me/work", "Work", "/home/me/work"},
      {"   ", "/home/me/notes/", "notes", "/home/me/notes/"},
      {std::nullopt, "C:\\", "C:", "C:\\"},
      {std::nullopt, "C:\\Users\\me\\repo", "repo", "C:\\Users\\me\\repo"},
      {std::nullopt, "/home/me\\mixed/tail\\", "tail", "/home/me\\mixed/tail\\"},
      {std::nullopt, "/", "/", "/"},
      {"", "", "", ""},
      {std::nullopt, "/tmp/caf\xff", "caf\xEF\xBF\xBD", "/tmp/caf\xEF\xBF\xBD"},
  };
  settings::AgentSettings agents;
  // No usage time is set, so the menu keeps the stored order and entry i of the answer belongs to
  // case i.
  for (std::size_t i = 0; i < cases.size(); ++i)
    agents.workspaces.push_back(workspace(std::to_string(i), cases[i].dir, {}, cases[i].name));
  use_settings(with_agents(agents));
  const auto names = listed("name");
  const auto dirs = listed("dir");
  ASSERT_EQ(names.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(names[i], cases[i].listed_name) << "case " << i;
    EXPECT_EQ(dirs[i], cases[i].listed_dir) << "case " << i;
  }
}

TEST_F(WorkspaceMenuTest, CurrentFollowsTheLatestMeetingsChoiceThenTheActiveWorkspace) {
  struct Case {
    const char* what;
    bool identity;
    std::optional<std::string> active_id;
    std::optional<std::string> last_meeting;
    std::optional<std::string> choice;
    Json current;
  };
  // The meeting's choice counts only together with a latest meeting: with "w2" chosen but no
  // meeting, the active "w1" stays current. A choice that no longer exists gives null and does not
  // fall back to the active workspace.
  const std::vector<Case> cases = {
      {"active, no meeting", true, "w1", std::nullopt, std::nullopt, "w1"},
      {"meeting without a choice", true, "w1", "m", std::nullopt, "w1"},
      {"meeting chose none", true, "w1", "m", "none", nullptr},
      {"meeting chose another", true, "w1", "m", "w2", "w2"},
      {"choice without a meeting", true, "w1", std::nullopt, "w2", "w1"},
      {"ids compare exactly", true, "W1", std::nullopt, std::nullopt, nullptr},
      {"active was deleted", true, "gone", std::nullopt, std::nullopt, nullptr},
      {"choice was deleted", true, "w1", "m", "gone", nullptr},
      {"nothing active", true, std::nullopt, std::nullopt, std::nullopt, nullptr},
      {"no assistant", false, "w1", std::nullopt, std::nullopt, nullptr},
      {"no assistant, meeting chose", false, "w1", "m", "w2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings::AgentSettings agents;
    if (c.identity) agents.identity = AgentIdentity{};
    agents.workspaces = {workspace("w1", "/w/1"), workspace("w2", "/w/2")};
    agents.active_id = c.active_id;
    use_settings(with_agents(agents));
    {
      // The inner block releases the session lock before menu() runs the command. Both fields are
      // written in every round, so nothing carries over from the case before.
      auto session = state->session->lock_session();
      session->last_meeting_id = c.last_meeting;
      session->agent_workspace_choice = c.choice;
    }
    // The menu is an OrderedJson, so it is converted to the type of the expected value before
    // comparing.
    EXPECT_EQ(Json(menu()["current"]), c.current);
  }
}

TEST_F(SettingsCommandTest, StateCommandsWaitForTheState) {
  struct Case {
    CommandResult (*body)(CommandContext&);
    std::string name;
  };
  for (const Case& c :
       {Case{agent_workspace_menu_command, "agent_workspace_menu"},
        Case{engine::engine_get_models_ready_command, "engine_get_models_ready"},
        Case{recording::recording_cancel_pending_command, "recording_cancel_pending"}}) {
    const std::string& name = c.name;
    auto answer = run(c.body, name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().message,
              fmt::format("state not managed for field `state` on command `{}`", name));
  }
  // This command is run apart from the loop because it is passed an argument; the refusal has the
  // same form.
  auto mode = run(settings::settings_set_agent_mode_command, "settings_set_agent_mode",
                  {{"mode", "silent"}});
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error().message,
            "state not managed for field `state` on command `settings_set_agent_mode`");
}

} // namespace
} // namespace vorma::app::agent_window
