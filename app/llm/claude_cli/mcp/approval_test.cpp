#include "app/llm/claude_cli/mcp/approval.h"

#include <gtest/gtest.h>

#include "app/llm/claude_cli/mcp/testing/claude_home.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm::claude_cli {
namespace {

namespace fs = std::filesystem;
using testing::ClaudeHomeTest;
using ::vorma::testing::LogCapture;

TEST(McpEnablement, TheFirstRuleThatAppliesDecides) {
  McpApprovals approvals;
  approvals.disabled_mcp_servers = {"off"};
  approvals.disabled_mcpjson_servers = {"both", "userish"};
  approvals.enabled_mcpjson_servers = {"both", "ok"};
  approvals.approvals_known = true;
  struct Case {
    const char* name;
    McpScope scope;
    bool enable_all;
    bool known;
    std::optional<McpRefusal> refusal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"off", McpScope::User, false, true, McpRefusal::Disabled},
           {"off", McpScope::Plugin, true, false, McpRefusal::Disabled},
           {"userish", McpScope::User, false, true, std::nullopt},
           {"both", McpScope::Project, false, true, McpRefusal::Rejected},
           {"both", McpScope::Project, true, true, McpRefusal::Rejected},
           {"ok", McpScope::Project, false, true, std::nullopt},
           {"new", McpScope::Project, true, true, std::nullopt},
           {"new", McpScope::Project, false, true, McpRefusal::Unapproved},
           {"new", McpScope::Project, false, false, std::nullopt},
           {"new", McpScope::Local, false, true, std::nullopt},
       }) {
    approvals.enable_all_project_mcp_servers = c.enable_all;
    approvals.approvals_known = c.known;
    EXPECT_EQ(mcp_enablement(approvals, c.name, c.scope), c.refusal)
        << c.name << " " << to_string(c.scope) << " all=" << c.enable_all << " known=" << c.known;
  }
}

class McpApprovalFilesTest : public ClaudeHomeTest {
protected:
  std::optional<McpRefusal> refusal_of(const std::string& name) {
    auto [table, approvals] = enablement();
    return mcp_enablement(approvals, name, table.at(name).scope);
  }
  void write_project_server() {
    write(folder() / ".mcp.json", R"({"mcpServers": {"p": {"command": "p"}}})");
  }
};

TEST_F(McpApprovalFilesTest, AnUntrustedFolderCannotApproveItsOwnServers) {
  write_project_entry(R"({"hasTrustDialogAccepted": false})");
  write_project_server();
  write(folder() / ".claude/settings.local.json",
        R"({"enableAllProjectMcpServers": true, "enabledMcpjsonServers": ["p"]})");
  EXPECT_EQ(refusal_of("p"), McpRefusal::Unapproved);

  for (const fs::path& trusted_source : {config() / "settings.json", managed()}) {
    write(trusted_source, R"({"enableAllProjectMcpServers": true})");
    EXPECT_EQ(refusal_of("p"), std::nullopt) << trusted_source;
    fs::remove(trusted_source);
  }
}

TEST_F(McpApprovalFilesTest, InATrustedFolderTheLastLayerWithTheSwitchWins) {
  write_project_entry(R"({"hasTrustDialogAccepted": true})");
  write_project_server();
  write(config() / "settings.json", R"({"enableAllProjectMcpServers": true})");
  write(folder() / ".claude/settings.local.json", R"({"enableAllProjectMcpServers": false})");
  EXPECT_FALSE(enablement().second.enable_all_project_mcp_servers);
  EXPECT_EQ(refusal_of("p"), McpRefusal::Unapproved);

  write(folder() / ".claude/settings.json", R"({"enabledMcpjsonServers": ["p", 7]})");
  EXPECT_EQ(refusal_of("p"), std::nullopt);
}

TEST_F(McpApprovalFilesTest, ListsComeFromTheirLayers) {
  fs::create_directories(root.path() / "work/.git");
  write(root.path() / "work/.claude/settings.json", R"({"disabledMcpjsonServers": ["from-root"]})");
  write(user_file(), "{\"projects\": {\"" + (root.path() / "work").string() +
                         R"(": {"hasTrustDialogAccepted": true, "disabledMcpServers": ["x"],)"
                         R"( "disabledMcpjsonServers": ["from-entry"]}}})");
  write(folder() / ".claude/settings.json", R"({"disabledMcpServers": ["not-here"]})");
  const McpApprovals approvals = enablement().second;
  EXPECT_EQ(approvals.disabled_mcpjson_servers, (std::set<std::string>{"from-entry", "from-root"}));
  EXPECT_EQ(approvals.disabled_mcp_servers, (std::set<std::string>{"x"}));
}

TEST_F(McpApprovalFilesTest, WithoutAProjectEntryNothingIsUnapproved) {
  write_project_server();
  EXPECT_FALSE(enablement().second.approvals_known);
  EXPECT_EQ(refusal_of("p"), std::nullopt);
}

TEST_F(McpApprovalFilesTest, AnUnreadableSettingsFileMakesApprovalsUnknown) {
  write_project_entry("{}");
  write_project_server();
  fs::create_directories(folder() / ".claude/settings.local.json"); // exists, cannot be read
  LogCapture logs;
  const ClaudeMcpSnapshot read = snapshot();
  EXPECT_TRUE(read.settings_unreadable);
  EXPECT_TRUE(logs.contains("agent: mcp settings unreadable file=" +
                            (folder() / ".claude/settings.local.json").string() + " error="));
  EXPECT_FALSE(read_mcp_enablement(read, folder()).second.approvals_known);
  EXPECT_EQ(refusal_of("p"), std::nullopt);
}

TEST_F(McpApprovalFilesTest, AMalformedSettingsFileIsAbsentButLeavesApprovalsKnown) {
  write_project_entry("{}");
  write_project_server();
  write(folder() / ".claude/settings.local.json", R"({"enableAllProjectMcpServers": tru)");
  LogCapture logs;
  const ClaudeMcpSnapshot read = snapshot();
  EXPECT_FALSE(read.local_settings);
  EXPECT_FALSE(read.settings_unreadable);
  EXPECT_FALSE(logs.contains("agent: mcp settings unreadable"));
  EXPECT_EQ(refusal_of("p"), McpRefusal::Unapproved);
}

TEST_F(McpApprovalFilesTest, TheRepositoryRootsSettingsAreReadOnlyBelowTheRoot) {
  fs::create_directories(folder() / ".git");
  write(folder() / ".claude/settings.json", R"({"a": 1})");
  EXPECT_TRUE(snapshot().repository_settings.empty()); // the folder is the root itself

  fs::remove_all(folder() / ".git");
  fs::create_directories(root.path() / "work/.git");
  write(root.path() / "work/.claude/settings.local.json", R"({"b": 2})");
  const auto repository = snapshot().repository_settings;
  ASSERT_EQ(repository.size(), 1u);
  EXPECT_EQ(repository[0], Json({{"b", 2}}));
}

} // namespace
} // namespace vorma::app::llm::claude_cli
