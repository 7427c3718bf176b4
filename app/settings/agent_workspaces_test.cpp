#include "app/settings/agent_workspaces.h"

#include <gtest/gtest.h>

#include "app/settings/testing/command_fixture.h"

namespace vorma::app::settings {
namespace {

using testing::workspace;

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
  const McpDecisions stored = {{"a", {true, "d1"}}, {"b", {true, "d1"}}, {"off", {false, "d1"}}};
  const AgentWorkspace& stored_workspace(std::string_view id) {
    return *find_workspace(now().agents.workspaces, id);
  }
};

TEST_F(McpDecisionsUpdateTest, AWithdrawnApprovalIsSwitchedOffAndItsToolsPruned) {
  const McpDecisions listed = {{"a", {false, "d2"}}, {"off", {true, "d1"}}};
  const auto outcome = update_workspace_mcp_decisions(*state->settings, "w", stored, listed);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_TRUE(outcome->changed);
  ASSERT_TRUE(outcome->change);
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
  const McpDecisions listed = {{"a", {false, "d2"}}, {"b", {false, "d2"}}};
  McpDecisions baseline = stored;
  baseline["a"] = {true, "d0"}; // re-approved for another definition meanwhile
  baseline.erase("b");          // approved only after the listing began
  const auto outcome = update_workspace_mcp_decisions(*state->settings, "w", baseline, listed);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->changed);
  EXPECT_FALSE(outcome->change);
  EXPECT_EQ(stored_workspace("w").mcp_decisions, stored);
}

TEST_F(McpDecisionsUpdateTest, NothingToWithdrawIsUnchanged) {
  const McpDecisions listed = {{"a", {true, "d1"}}};
  const auto outcome = update_workspace_mcp_decisions(*state->settings, "w", stored, listed);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->changed);
  EXPECT_EQ(stored_workspace("w").always_allow_tools.size(), 2u);
}

TEST_F(McpDecisionsUpdateTest, AWorkspaceRemovedMeanwhileFailsAndChangesNothing) {
  const Settings before = now();
  for (const char* id : {"gone", ""}) {
    const auto outcome = update_workspace_mcp_decisions(*state->settings, id, stored, {});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, std::string("no workspace with id ") + id);
    EXPECT_EQ(now(), before);
  }
}

} // namespace
} // namespace vorma::app::settings
