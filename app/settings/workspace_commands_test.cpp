/*
 * Runs the workspace commands against a settings fixture and checks three things together: the
 * answer, the settings now held and the settings:changed events. Two helpers state the contract.
 * An accepted command answers the held document and sends it once; a refused one changes nothing
 * and sends nothing. Event counts add up within a test, so the helpers are given the count from
 * before the call. Most tests start from the same three workspaces, while the tests for adding use
 * real temporary folders.
 */
#include "app/settings/workspace_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings/agent_workspaces.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using testing::workspace;
namespace fs = std::filesystem;

// Adds the workspace list and the two outcome checks to the shared command fixture.
class WorkspaceCommandsTest : public testing::SettingsCommandTest {
protected:
  // The base fixture's members already exist when this body runs, so the state can be registered
  // before a test calls a command.
  WorkspaceCommandsTest() { app.register_state(state); }

  // "w" in /work/site (named by its folder), "acme" in /clients/Acme, "dan"
  // named "Dan’s Café"; "acme" is active.
  void with_three_workspaces() {
    // The numbers 1, 2 and 3 are the last-used times. They are tiny so that a real clock time
    // written by a command stands out as larger.
    use_settings(
        with_agents({std::nullopt,
                     {workspace("w", "/work/site", 1), workspace("acme", "/clients/Acme", 2),
                      workspace("dan", "/d", 3, "Dan\u2019s Caf\u00E9")},
                     "acme"}));
  }
  CommandResult call(CommandResult (*body)(CommandContext&), const char* name, Json args) {
    return run(body, name, std::move(args));
  }
  CommandResult rename(const std::string& id, const std::string& name) {
    return call(settings_set_workspace_name_command, "settings_set_workspace_name",
                {{"workspaceId", id}, {"name", name}});
  }
  // The answer is the document settings:changed carried, the one now held.
  void expect_sent(const CommandResult& answer, std::size_t events_before) {
    // Stops this helper before the failed answer is read as a document.
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, settings_to_json(now()));
    // Exactly one more event: a command that sent the document twice would fail here.
    ASSERT_EQ(count_events("settings:changed"), events_before + 1);
    // Looks at the last event of any kind, so settings:changed must also be the final one a
    // command sends.
    EXPECT_EQ(shell.emitted().back().payload, *answer);
  }
  void expect_refused(const CommandResult& answer, const std::string& error, Settings before,
                      std::size_t events_before) {
    // Must pass before error() is read, as only a failed answer has an error.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, error);
    EXPECT_EQ(now(), before);
    EXPECT_EQ(count_events("settings:changed"), events_before);
  }
};

TEST_F(WorkspaceCommandsTest, AddingAFolderGivesItAFreshIdAndSendsTheDocument) {
  vorma::testing::TempFolder folders("vorma-add-command");
  fs::create_directory(folders.path() / "acme");
  // Gives the folder a second path, to show that folders are matched by what they are and not by
  // the text of the path.
  fs::create_directory_symlink(folders.path() / "acme", folders.path() / "link");
  const std::string acme = (folders.path() / "acme").string();

  auto answer =
      call(settings_add_agent_workspace_command, "settings_add_agent_workspace", {{"dir", acme}});
  expect_sent(answer, 0);
  ASSERT_EQ(now().agents.workspaces.size(), 1u);
  const AgentWorkspace& added = now().agents.workspaces[0];
  EXPECT_TRUE(is_uuid_v4(added.id)) << added.id;
  EXPECT_EQ(added.dir, acme);
  // Nothing was active before, so the first folder added becomes active.
  EXPECT_EQ(now().agents.active_id, added.id);
  // The fallback of 0 makes an absent time fail as well.
  EXPECT_GT(added.used_at.value_or(0), 0u);

  // The link names the same folder: nothing new, but the windows still hear.
  const Settings before = now();
  answer = call(settings_add_agent_workspace_command, "settings_add_agent_workspace",
                {{"dir", (folders.path() / "link").string()}});
  expect_sent(answer, 1);
  // Comparing the whole document shows that not even the last-used time moved.
  EXPECT_EQ(now(), before);

  const std::size_t events = count_events("settings:changed");
  // "Work" is a relative path. The refusal comes from the update itself, and the command returns
  // it before anything is sent.
  expect_refused(
      call(settings_add_agent_workspace_command, "settings_add_agent_workspace", {{"dir", "Work"}}),
      "Choose the folder using its full path.", before, events);
  // A number and a missing argument both fail while the argument is read, before the store is
  // fetched.
  EXPECT_FALSE(
      call(settings_add_agent_workspace_command, "settings_add_agent_workspace", {{"dir", 5}}));
  EXPECT_FALSE(
      call(settings_add_agent_workspace_command, "settings_add_agent_workspace", Json::object()));
  EXPECT_EQ(count_events("settings:changed"), events);
}

TEST_F(WorkspaceCommandsTest, AnUnwritableFileStillAddsAndReportsTheWriteError) {
  vorma::testing::TempFolder folders("vorma-add-unwritable");
  // A directory at that path makes the write fail whatever rights the user running the test has.
  fs::create_directory(file()); // a folder where settings.json goes
  auto answer = call(settings_add_agent_workspace_command, "settings_add_agent_workspace",
                     {{"dir", folders.path().string()}});
  // The command still succeeds: the new workspace is held in memory and sent. As the helper looks
  // at the last event, this also shows that the report of the failed write came earlier.
  expect_sent(answer, 0);
  EXPECT_EQ(now().agents.workspaces.size(), 1u);
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
}

TEST_F(WorkspaceCommandsTest, SelectingChoosesAWorkspaceOrNone) {
  with_three_workspaces();
  auto answer = call(settings_select_agent_workspace_command, "settings_select_agent_workspace",
                     {{"workspaceId", "w"}});
  expect_sent(answer, 0);
  EXPECT_EQ(now().agents.active_id, "w");
  // The fixture gave "w" the time 1, so a larger value proves that selecting stamps the workspace.
  EXPECT_GT(find_workspace(now().agents.workspaces, "w")->used_at.value_or(0), 1u);

  // Kept to show that choosing none clears the active id and leaves the times alone.
  const std::vector<AgentWorkspace> stamped = now().agents.workspaces;
  answer = call(settings_select_agent_workspace_command, "settings_select_agent_workspace",
                {{"workspaceId", nullptr}});
  expect_sent(answer, 1);
  EXPECT_EQ(now().agents.active_id, std::nullopt);
  EXPECT_EQ(now().agents.workspaces, stamped);

  // Ids are matched exactly, so "W" does not find "w".
  expect_refused(call(settings_select_agent_workspace_command, "settings_select_agent_workspace",
                      {{"workspaceId", "W"}}),
                 "no workspace with id W", now(), 2);
}

TEST_F(WorkspaceCommandsTest, ANameIsRefusedWhenAnotherWorkspaceShowsTheSameWords) {
  struct Case {
    std::string name;
    bool refused;
  };
  // Each case renames "w". The names it can clash with are "Acme", which comes from a folder, and
  // "Dan’s Café", which was set by hand, so both kinds are covered.
  const Case cases[] = {
      {"ACME", true},
      {"Acme 2", true}, // digits separate words
      {"acme-", true},
      {"Acme Two", false},
      {"Site", false},           // its own shown name
      {"dan's caf\u00E9", true}, // U+2019 and the apostrophe are one
      {"Dan's Cafe", false},     // an accent makes another word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the list for each case, since an accepted name would otherwise stay on "w" for the
    // next one.
    with_three_workspaces();
    const Settings before = now();
    // Read again each time, because accepted cases add to the count.
    const std::size_t events = count_events("settings:changed");
    const auto answer = rename("w", c.name);
    if (c.refused) {
      expect_refused(answer, "Another folder is already called that.", before, events);
      continue;
    }
    expect_sent(answer, events);
    // The name is stored as typed; splitting it into words serves the comparison only.
    EXPECT_EQ(find_workspace(now().agents.workspaces, "w")->name, c.name);
  }
}

TEST_F(WorkspaceCommandsTest, ANameIsStoredTrimmedAndABlankOneShowsTheFolderAgain) {
  with_three_workspaces();
  // The count of 0 also shows that setting up the workspaces sends no event of its own.
  expect_sent(rename("dan", "  Acme Two  "), 0);
  EXPECT_EQ(find_workspace(now().agents.workspaces, "dan")->name, "Acme Two");

  expect_sent(rename("dan", "   "), 1);
  const AgentWorkspace& dan = *find_workspace(now().agents.workspaces, "dan");
  EXPECT_EQ(dan.name, std::nullopt);
  // With its name gone, the workspace shows the last part of /d.
  EXPECT_EQ(workspace_display_name(dan), "d");

  // An empty id is looked up like any other, so the message ends right after the space.
  expect_refused(rename("", "x"), "no workspace with id ", now(), 2);
  expect_refused(rename("gone", "x"), "no workspace with id gone", now(), 2);
}

TEST_F(WorkspaceCommandsTest, DeletingTheActiveWorkspaceLeavesNoneActive) {
  with_three_workspaces();
  auto answer = call(settings_delete_agent_workspace_command, "settings_delete_agent_workspace",
                     {{"workspaceId", "w"}});
  expect_sent(answer, 0);
  // Deleting a workspace that is not active leaves the active one as it was.
  EXPECT_EQ(now().agents.active_id, "acme");
  EXPECT_EQ(find_workspace(now().agents.workspaces, "w"), nullptr);

  answer = call(settings_delete_agent_workspace_command, "settings_delete_agent_workspace",
                {{"workspaceId", "acme"}});
  expect_sent(answer, 1);
  // "dan" is still in the list but is not made active in its place.
  EXPECT_EQ(now().agents.active_id, std::nullopt);
  ASSERT_EQ(now().agents.workspaces.size(), 1u);
  EXPECT_EQ(now().agents.workspaces[0].id, "dan");

  // A second deletion is refused, not quietly accepted.
  expect_refused(call(settings_delete_agent_workspace_command, "settings_delete_agent_workspace",
                      {{"workspaceId", "acme"}}),
                 "no workspace with id acme", now(), 2);
}

} // namespace
} // namespace vorma::app::settings
