/*
 * Checks the workspace helpers in two ways: the lookups, pruning, path and name functions directly
 * on values, and the updating functions through a settings store supplied by the command fixture.
 * The store tests set up a state, run one call and compare `now()` with the expected record or
 * with a copy taken before. Two fixtures prepare the ground, one with stored MCP decisions and one
 * with real folders and a link, since folder identity depends on the file system.
 */
#include "app/settings/agent_workspaces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using testing::workspace;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

// The list holds an entry with an empty id on purpose: a plain comparison would find it, so the
// null result for "" comes from the explicit check.
TEST(FindWorkspace, TheFirstWithExactlyThatIdAndNeverForAnEmptyId) {
  std::vector<AgentWorkspace> list = {workspace("", "/empty"), workspace("a", "/first"),
                                      workspace("A", "/upper"), workspace("a", "/second")};
  ASSERT_NE(find_workspace(list, "a"), nullptr);
  EXPECT_EQ(find_workspace(list, "a")->dir, "/first");
  EXPECT_EQ(find_workspace(list, "A")->dir, "/upper");
  EXPECT_EQ(find_workspace(list, ""), nullptr);
  EXPECT_EQ(find_workspace(list, "b"), nullptr);
  EXPECT_EQ(find_workspace({}, "a"), nullptr);
}

// One entry for each way through the predicate: "a" is enabled for d1 and stays, "b" is enabled
// for d2, "c" is disabled and "undecided" has no decision, so those three go. `always_allow` is a
// separate list that pruning must leave alone.
TEST(WithMcpDecisions, AllowedToolsStayOnlyForAnEnabledDecisionOfTheirDefinition) {
  AgentWorkspace w = workspace("w", "/w");
  w.always_allow = {"git"};
  w.always_allow_tools = {{"a", {"d1", {"t"}}},
                          {"b", {"d1", {"t"}}},
                          {"c", {"d1", {"t"}}},
                          {"undecided", {"d1", {"t"}}}};
  const McpDecisions decisions = {{"a", {true, "d1"}}, {"b", {true, "d2"}}, {"c", {false, "d1"}}};
  const AgentWorkspace pruned = with_mcp_decisions(w, decisions);
  EXPECT_EQ(pruned.mcp_decisions, decisions);
  ASSERT_EQ(pruned.always_allow_tools.size(), 1u);
  EXPECT_TRUE(pruned.always_allow_tools.contains("a"));
  EXPECT_EQ(pruned.always_allow, w.always_allow);
}

// Starts with two workspaces that hold the same decisions, so a test can change "w" and see in
// "other" that an update stays within its id. "w" also has allowed tools for "a" and "b", which
// shows whether pruning followed the decisions.
class McpDecisionsUpdateTest : public testing::SettingsCommandTest {
protected:
  McpDecisionsUpdateTest() {
    AgentWorkspace w = workspace("w", "/w");
    w.mcp_decisions = stored;
    w.always_allow_tools = {{"a", {"d1", {"read"}}}, {"b", {"d1", {"read"}}}};
    AgentWorkspace other = workspace("other", "/o");
    other.mcp_decisions = stored;
    use_settings(with_agents({AgentIdentity{}, {w, other}, std::nullopt}));
  }
  // Initialised before the constructor's body runs, which is why the body can already copy it.
  const McpDecisions stored = {{"a", {true, "d1"}}, {"b", {true, "d1"}}, {"off", {false, "d1"}}};
  const AgentWorkspace& stored_workspace(std::string_view id) {
    // Dereferenced without a check, so a test may only ask for an id that is in the settings.
    return *find_workspace(now().agents.workspaces, id);
  }
};

TEST_F(McpDecisionsUpdateTest, AWithdrawnApprovalIsSwitchedOffAndItsToolsPruned) {
  // "a" is withdrawn, "b" has no verdict, and "off" is listed as enabled although it is stored as
  // disabled. Only the first may cause a change.
  const McpDecisions listed = {{"a", {false, "d2"}}, {"off", {true, "d1"}}};
  const auto outcome = update_workspace_mcp_decisions(*state->settings, "w", stored, listed);
  ASSERT_TRUE(outcome) << outcome.error().message;
  // The outer test is for success of the call, this one for a pass having been needed at all.
  ASSERT_TRUE(*outcome);
  EXPECT_FALSE((*outcome)->rejected);
  EXPECT_EQ(*(*outcome)->after, now());
  const AgentWorkspace& w = stored_workspace("w");
  // Only switched off: the stored fingerprint stays, nothing is enabled or added.
  EXPECT_EQ(w.mcp_decisions,
            (McpDecisions{{"a", {false, "d1"}}, {"b", {true, "d1"}}, {"off", {false, "d1"}}}));
  EXPECT_EQ(w.always_allow_tools.size(), 1u);
  EXPECT_TRUE(w.always_allow_tools.contains("b"));
  EXPECT_EQ(stored_workspace("other").mcp_decisions, stored);
  EXPECT_TRUE(std::filesystem::exists(file())); // persisted
}

TEST_F(McpDecisionsUpdateTest, ADecisionChangedDuringTheListingWins) {
  // The listing rejects both servers, so only the differences in `baseline` can save the two
  // approvals.
  const McpDecisions listed = {{"a", {false, "d2"}}, {"b", {false, "d2"}}};
  McpDecisions baseline = stored;
  baseline["a"] = {true, "d0"}; // re-approved for another definition meanwhile
  baseline.erase("b");          // approved only after the listing began
  const auto outcome = update_workspace_mcp_decisions(*state->settings, "w", baseline, listed);
  ASSERT_TRUE(outcome);
  // Success with an empty optional: the reconciled decisions equal the stored ones, so no outcome
  // is handed back.
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(stored_workspace("w").mcp_decisions, stored);
}

TEST_F(McpDecisionsUpdateTest, NothingToWithdrawIsUnchanged) {
  // "a" is confirmed and "b" has no verdict, and either one keeps the approval. The tools of both
  // must survive as well.
  const McpDecisions listed = {{"a", {true, "d1"}}};
  const auto outcome = update_workspace_mcp_decisions(*state->settings, "w", stored, listed);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(stored_workspace("w").always_allow_tools.size(), 2u);
}

TEST_F(McpDecisionsUpdateTest, AWorkspaceRemovedMeanwhileFailsAndChangesNothing) {
  const Settings before = now();
  // An empty id takes the same path as an unknown one, and its message simply ends after the
  // space.
  for (const char* id : {"gone", ""}) {
    const auto outcome = update_workspace_mcp_decisions(*state->settings, id, stored, {});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, std::string("no workspace with id ") + id);
    EXPECT_EQ(now(), before);
  }
}

TEST(CanonicalOrGivenPath, ResolvesLinksAndDotsAndKeepsWhatCannotBeResolved) {
  vorma::testing::TempFolder root("vorma-canonical");
  const fs::path folder = root.path() / "acme";
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, root.path() / "link");
  // The expected path is resolved too, because the temporary folder may itself lie behind a link.
  const fs::path real = fs::canonical(folder);
  EXPECT_EQ(canonical_or_given_path((root.path() / "link").string()), real);
  EXPECT_EQ(canonical_or_given_path(folder.string() + "/"), real);
  EXPECT_EQ(canonical_or_given_path((root.path() / "." / "acme").string()), real);
  // By its text alone this would be the root folder, but realpath needs "gone" to exist before it
  // can step back out of it. The call fails and the text is kept with its dots.
  const std::string missing = (root.path() / "gone" / "..").string();
  EXPECT_EQ(canonical_or_given_path(missing), fs::path(missing));
  EXPECT_EQ(canonical_or_given_path(""), fs::path());
  // Cut short at the NUL the text would name the root folder.
  const std::string with_nul("/\0etc", 5);
  EXPECT_EQ(canonical_or_given_path(with_nul).native(), with_nul);
}

// The first rows show what separates words: spaces, dashes and digits all do, so "Acme2Site"
// equals "Acme Site". A typographic apostrophe counts as the plain one. The last four rows have no
// word and fall back to the trimmed text, where a no-break space is trimmed too.
TEST(NameWords, NamesAreComparedByTheirLowerCasedLetterRuns) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"Acme Site", {"acme", "site"}},
      {"acme-site", {"acme", "site"}},
      {"ACME site 2", {"acme", "site"}},
      {"Acme2Site", {"acme", "site"}},
      {"Dan\u2019s", {"dan's"}},
      {"dan's", {"dan's"}},
      {"Caf\u00E9", {"caf\u00E9"}},
      {"2024", {"2024"}},
      {"  2024 \u00A0", {"2024"}},
      {" -- ", {"--"}},
      {"   ", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(name_words(c.text), c.words);
  }
  // Accents count: only case and separators are levelled out.
  EXPECT_NE(name_words("Caf\u00E9"), name_words("Cafe"));
}

TEST(WithActiveWorkspace, StampsEveryWorkspaceOfTheIdOrClearsTheChoice) {
  AgentSettings agents;
  // Two workspaces share the id "a" with "b" between them, so stamping must neither stop at the
  // first match nor touch the one in the middle.
  agents.workspaces = {workspace("a", "/a", 1), workspace("b", "/b", 2), workspace("a", "/a2")};
  agents.active_id = "b";

  // The settings are passed by value, so `agents` keeps its old stamps and serves again as input
  // and as expectation below.
  const auto chosen = with_active_workspace(agents, "a", 99);
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(chosen->active_id, "a");
  EXPECT_EQ(chosen->workspaces[0].used_at, 99u);
  EXPECT_EQ(chosen->workspaces[1].used_at, 2u);
  EXPECT_EQ(chosen->workspaces[2].used_at, 99u);

  const auto none = with_active_workspace(agents, std::nullopt, 99);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->active_id, std::nullopt);
  EXPECT_EQ(none->workspaces, agents.workspaces);

  for (const char* id : {"c", ""}) {
    const auto missing = with_active_workspace(agents, std::string(id), 99);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, std::string("no workspace with id ") + id);
  }
}

// Adds on real folders: links and spellings of one folder are one workspace.
class AddWorkspaceTest : public testing::SettingsCommandTest {
protected:
  // "acme-link" leads to "acme", giving the tests a second path to one folder.
  AddWorkspaceTest() {
    fs::create_directory(folders.path() / "acme");
    fs::create_directory(folders.path() / "other");
    fs::create_directory_symlink(folders.path() / "acme", folders.path() / "acme-link");
  }
  std::string folder(std::string_view name) const { return (folders.path() / name).string(); }
  // By default an add does not ask for activation, so a workspace that becomes active anyway does
  // so because none was validly active.
  Result<AddedWorkspace> add(std::string_view dir, std::string_view id, bool activate = false,
                             std::uint64_t now_ms = 1000) {
    return add_agent_workspace(*state->settings, dir, id, now_ms, activate);
  }

  vorma::testing::TempFolder folders{"vorma-workspaces"};
};

TEST_F(AddWorkspaceTest, TheFirstFolderBecomesTheActiveWorkspace) {
  const auto added = add(folder("acme"), "w1", false, 1234);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->id, "w1");
  EXPECT_FALSE(added->existing);
  EXPECT_FALSE(added->outcome.rejected);

  // The stamp 1234 is expected although activation was not requested: with no active workspace,
  // the first add activates its own.
  AgentWorkspace expected = workspace("w1", folder("acme"), 1234);
  EXPECT_EQ(now().agents.workspaces, std::vector<AgentWorkspace>{expected});
  // `expected` was just found equal to the stored workspace, so these defaults hold for the stored
  // one as well.
  EXPECT_TRUE(expected.web_search);
  EXPECT_TRUE(expected.tools.empty());
  EXPECT_EQ(expected.commands, WorkspaceCommands::Confirm);
  EXPECT_EQ(now().agents.active_id, "w1");
  EXPECT_EQ(*added->outcome.after, now());
  const Json file_json = Json::parse(vorma::testing::read_file(file()));
  // The add sets only an id and a folder; the name in the file is the folder's last part.
  EXPECT_EQ(file_json["agents"]["workspaces"][0]["displayName"], "acme");
  EXPECT_EQ(count_events("settings:changed"), 0u); // the caller sends it
}

TEST_F(AddWorkspaceTest, AnotherSpellingOfAWorkspacesFolderAddsNothing) {
  ASSERT_TRUE(add(folder("acme"), "w1"));
  // Makes "w2" active, so a later add that finds "w1" has no reason to switch.
  ASSERT_TRUE(add(folder("other"), "w2", true, 2000));
  const Settings before = now();
  // A link, a trailing slash and a detour through a sibling folder all resolve to "acme", so each
  // must give back "w1" and drop the offered "w3".
  for (const std::string& same :
       {folder("acme-link"), folder("acme") + "/", folder("other") + "/../acme"}) {
    SCOPED_TRACE(same);
    const auto again = add(same, "w3", false, 3000);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->id, "w1");
    EXPECT_TRUE(again->existing);
    // The other workspace stays active and nothing is stamped.
    EXPECT_EQ(now(), before);
  }
}

TEST_F(AddWorkspaceTest, AnExistingFolderIsActivatedWhenAskedOrWhenNothingValidIsActive) {
  ASSERT_TRUE(add(folder("acme"), "w1", false, 1000));
  ASSERT_TRUE(add(folder("other"), "w2", true, 2000));

  // The folder already belongs to "w1", so the request activates and stamps that one, not "w3".
  auto again = add(folder("acme-link"), "w3", true, 3000);
  ASSERT_TRUE(again);
  EXPECT_EQ(now().agents.active_id, "w1");
  EXPECT_EQ(find_workspace(now().agents.workspaces, "w1")->used_at, 3000u);

  // An active id naming no workspace (an edited file) is repaired by the next add.
  use_settings(with_agents({std::nullopt, now().agents.workspaces, "deleted"}));
  again = add(folder("other"), "w4", false, 4000);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->existing);
  EXPECT_EQ(now().agents.active_id, "w2");
  EXPECT_EQ(find_workspace(now().agents.workspaces, "w2")->used_at, 4000u);
  // Neither "w3" nor "w4" was stored, since both folders already had a workspace.
  EXPECT_EQ(now().agents.workspaces.size(), 2u);
}

TEST_F(AddWorkspaceTest, AWorkspaceWithoutIdIsNeverTheFoldersWorkspace) {
  // The folder matches but the entry has no id that could be handed back or activated, so the
  // search passes over it and a second entry is appended.
  use_settings(with_agents({std::nullopt, {workspace("", folder("acme"))}, std::nullopt}));
  const auto added = add(folder("acme"), "w1");
  ASSERT_TRUE(added);
  EXPECT_FALSE(added->existing);
  ASSERT_EQ(now().agents.workspaces.size(), 2u);
  EXPECT_EQ(now().agents.workspaces[1].id, "w1");
  EXPECT_EQ(now().agents.active_id, "w1");
}

TEST_F(AddWorkspaceTest, RefusalsComeBeforeAnyPassAndInOrder) {
  // Only the last line of this test uses this folder, to show that a folder's name has no bearing
  // on the reserved id.
  std::filesystem::create_directory(folders.path() / "none");
  vorma::testing::write_file(folders.path() / "notes.txt", "x");
  fs::create_symlink(folders.path() / "notes.txt", folders.path() / "notes-link");
  struct Case {
    std::string dir;
    std::string id;
    std::string error;
  };
  // Rows that break two rules fix the order: "Work" with a blank id is refused for the id, and
  // with a good id for the path. The last row would name the existing root folder if it were cut
  // at its NUL byte.
  const Case cases[] = {
      {folder("acme"), "", "a workspace id must not be empty"},
      {"Work", " \t ", "a workspace id must not be empty"},
      {folder("acme"), "none", "a workspace id must not be the reserved no-assistant id"},
      {"Work", "w1", "Choose the folder using its full path."},
      {"./acme", "w1", "Choose the folder using its full path."},
      {"", "w1", "Choose the folder using its full path."},
      {folder("missing"), "w1", "That folder doesn't exist."},
      {folder("notes.txt"), "w1", "That folder doesn't exist."},
      {folder("notes-link"), "w1", "That folder doesn't exist."},
      {std::string("/\0tmp", 5), "w1", "That folder doesn't exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir + " / " + c.id);
    const auto added = add(c.dir, c.id);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, c.error);
  }
  // With no settings file and no event, the refusals left no trace in the store.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(now().agents.workspaces.empty());
  EXPECT_TRUE(shell.emitted().empty());
  // "None" is only reserved as written.
  EXPECT_TRUE(add(folder("none"), "None"));
}

TEST_F(AddWorkspaceTest, SelectingStampsTheWorkspaceAndNoneStampsNothing) {
  ASSERT_TRUE(add(folder("acme"), "w1", false, 1000));
  ASSERT_TRUE(add(folder("other"), "w2", false, 2000));
  // The second add did not take over, because "w1" was already validly active.
  ASSERT_EQ(now().agents.active_id, "w1");

  auto selected = select_agent_workspace(*state->settings, "w2", 5000);
  ASSERT_TRUE(selected) << selected.error().message;
  EXPECT_EQ(now().agents.active_id, "w2");
  EXPECT_EQ(find_workspace(now().agents.workspaces, "w2")->used_at, 5000u);
  EXPECT_EQ(*selected->after, now());

  // Selecting the active workspace again still renews its stamp.
  selected = select_agent_workspace(*state->settings, "w2", 6000); // already active
  ASSERT_TRUE(selected);
  EXPECT_EQ(find_workspace(now().agents.workspaces, "w2")->used_at, 6000u);

  const std::vector<AgentWorkspace> stamped = now().agents.workspaces;
  selected = select_agent_workspace(*state->settings, std::nullopt, 7000);
  ASSERT_TRUE(selected);
  EXPECT_EQ(now().agents.active_id, std::nullopt);
  // Clearing the choice leaves the stamps in place, so when each workspace was last used is still
  // known.
  EXPECT_EQ(now().agents.workspaces, stamped);

  const Settings before = now();
  selected = select_agent_workspace(*state->settings, "gone", 8000);
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error().message, "no workspace with id gone");
  EXPECT_EQ(now(), before);
}

} // namespace
} // namespace vorma::app::settings
