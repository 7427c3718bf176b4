/*
 * Runs agent_mcp_servers against a small shell script named `claude` and configuration files in
 * temporary folders. The command finds the workspace, checks that the assistant is on and uses
 * Claude Code, runs the script and joins its listing with the server definitions and the user's
 * decisions. Approvals that no longer hold are withdrawn in the settings. The script leaves a
 * marker file when it runs, so the tests can tell an early answer from one that needed Claude.
 */
#include "app/agent_window/commands.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include "app/agent_window/assistant_host.h"
#include "app/cli_path/find_cli_tool.h"
#include "app/llm/claude_cli/mcp.h"
#include "app/settings/agent_workspaces.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

namespace fs = std::filesystem;
using settings::AgentBackend;
using settings::AgentIdentity;
using settings::McpDecision;
using settings::McpDecisions;
using settings::testing::SettingsCommandTest;
using settings::testing::workspace;

constexpr const char* kEmptyListing = R"({"servers":[],"decisions":{}})";

// Points CLAUDE_CONFIG_DIR at a test folder and restores it afterwards.
class ConfigDirVariable {
public:
  explicit ConfigDirVariable(const fs::path& dir) {
    // The value is copied at once, because the pointer from getenv may not stay valid after
    // setenv. An unset variable leaves `previous_` empty, so the destructor can tell it from one
    // set to empty text and remove it again.
    if (const char* old = std::getenv("CLAUDE_CONFIG_DIR")) previous_ = old;
    ::setenv("CLAUDE_CONFIG_DIR", dir.c_str(), 1);
  }
  ~ConfigDirVariable() {
    if (previous_)
      ::setenv("CLAUDE_CONFIG_DIR", previous_->c_str(), 1);
    else
      ::unsetenv("CLAUDE_CONFIG_DIR");
  }

private:
  std::optional<std::string> previous_;
};

class McpServersCommandTest : public SettingsCommandTest {
protected:
  McpServersCommandTest() {
    app.register_state(state);
    // Searching only the test's folder, with a home that does not exist, keeps a `claude`
    // installed on the machine from being found. The path is copied into the lambda, so the finder
    // does not refer back to the fixture.
    state->cli_tools = std::make_shared<CliToolFinder>(CliToolFinderOptions{
        .search = [bin = bin.path()](
                      std::string_view name) { return search_cli_path(name, bin.string()); },
        .home = bin.path() / "no-home"});
    fs::create_directories(work());
    use_assistant(true, AgentBackend::ClaudeCode);
  }

  fs::path work() const { return claude_files.path() / "work"; }
  fs::path config() const { return claude_files.path() / "config"; }
  fs::path ran_marker() const { return bin.path() / "ran"; }

  // Replaces the host and the settings together. Without a backend no identity is stored at all,
  // which is different from an identity with a default backend.
  void use_assistant(bool on, std::optional<AgentBackend> backend, McpDecisions decisions = {}) {
    state->assistant = AssistantHost::create(std::make_shared<NoDictationRefusal>(), {on, false});
    std::optional<AgentIdentity> identity;
    if (backend) {
      identity.emplace();
      identity->name = "Ada";
      identity->backend = *backend;
    }
    auto w = workspace("ws", work().string());
    w.mcp_decisions = std::move(decisions);
    // The extra workspace with an empty id lets a test check that an empty id in the request does
    // not match it.
    use_settings(with_agents({identity, {workspace("", "/empty"), w}, std::nullopt}));
  }
  // A stand-in `claude` that notes its run and prints `output`.
  void claude_prints(const std::string& output) {
    ::vorma::testing::write_file(bin.path() / "listing.txt", output);
    // The output goes through a file and `cat`, so quotes, carriage returns and symbols in it need
    // no shell escaping.
    const fs::path script = bin.path() / "claude";
    ::vorma::testing::write_file(script, "#!/bin/sh\ntouch '" + ran_marker().string() + "'\ncat '" +
                                             (bin.path() / "listing.txt").string() + "'\n");
    ::chmod(script.c_str(), 0755);
  }
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ::vorma::testing::write_file(path, text);
  }
  CommandResult list(const std::string& id = "ws") {
    return run(agent_mcp_servers_command, "agent_mcp_servers", Json{{"workspaceId", id}});
  }
  // Needs the workspace "ws" to be in the settings, which use_assistant sees to, since the lookup
  // result is used without a check.
  const McpDecisions& stored_decisions() {
    return settings::find_workspace(now().agents.workspaces, "ws")->mcp_decisions;
  }

  ::vorma::testing::TempFolder bin{"vorma-mcp-bin"};
  ::vorma::testing::TempFolder claude_files{"vorma-mcp-claude"};
  // Declared after `claude_files` because config() reads that folder. Members are destroyed in
  // reverse order, so the variable is restored before the folders go.
  ConfigDirVariable variable{config()};
};

TEST_F(McpServersCommandTest, AnUnknownWorkspaceFailsBeforeClaudeRuns) {
  claude_prints("");
  // The empty id is refused although a stored workspace has one, so it cannot be used to reach
  // that entry.
  for (const char* id : {"gone", ""}) {
    const auto answer = list(id);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, std::string("no workspace with id ") + id);
  }
  const auto missing = run(agent_mcp_servers_command, "agent_mcp_servers", Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command agent_mcp_servers missing required key workspaceId");
  // Covers the three calls above: neither an unknown id nor a missing key may start the script.
  EXPECT_FALSE(fs::exists(ran_marker()));
}

TEST_F(McpServersCommandTest, AnAssistantThatIsOffOrCodexListsNothing) {
  claude_prints("db: x - \u2714 Connected\n");
  const McpDecisions decided = {{"db", {true, "f"}}};
  struct Case {
    bool on;
    std::optional<AgentBackend> backend;
  };
  // Either reason is enough alone: switched off with Claude Code, or on with Codex. The third case
  // is off with no identity.
  for (const Case& c : {Case{false, AgentBackend::ClaudeCode}, Case{true, AgentBackend::Codex},
                        Case{false, std::nullopt}}) {
    use_assistant(c.on, c.backend, decided);
    const auto answer = list();
    ASSERT_TRUE(answer) << answer.error().message;
    // The decisions are empty in the answer although one for "db" is stored.
    EXPECT_EQ(answer->dump(), kEmptyListing);
  }
  EXPECT_FALSE(fs::exists(ran_marker()));
  // An answer without a listing must not be read as "no servers left", so the stored approval
  // stays untouched.
  EXPECT_EQ(stored_decisions(), decided);
}

TEST_F(McpServersCommandTest, WithoutAnIdentityClaudeCodeIsAsked) {
  claude_prints("");
  use_assistant(true, std::nullopt);
  const auto answer = list();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(), kEmptyListing);
  // The empty listing alone would look the same as when the assistant is off. The marker shows
  // that the script did run.
  EXPECT_TRUE(fs::exists(ran_marker()));
}

TEST_F(McpServersCommandTest, AMissingClaudeIsReportedAsNotInstalled) {
  // claude_prints is not called, so the only folder searched holds no `claude`.
  const auto answer = list();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "Claude Code was not found. Install it, or check that it's on your PATH.");
}

TEST_F(McpServersCommandTest, AWorkspaceFolderThatIsGoneMeansClaudeCannotStart) {
  claude_prints("");
  fs::remove_all(work());
  const auto answer = list();
  ASSERT_FALSE(answer);
  // The script is in place, so the missing folder causes the failure and the text differs from
  // "not found". Only the start is compared, as the rest gives the cause.
  EXPECT_TRUE(answer.error().message.starts_with("Claude Code couldn't start: "))
      << answer.error().message;
}

TEST_F(McpServersCommandTest, ListsJoinedServersAndWithdrawsStaleApprovals) {
  const Json user_server = {{"command", "node"}, {"args", {"u.js"}}};
  const Json project_server = {{"url", "https://mcp.example/p"}};
  write(config() / ".claude.json",
        Json{{"mcpServers", {{"usr", user_server}, {"pend", user_server}}},
             {"projects", {{work().string(), {{"hasTrustDialogAccepted", true}}}}}}
            .dump());
  write(work() / ".mcp.json", Json{{"mcpServers", {{"proj", project_server}}}}.dump());
  write(work() / ".claude/settings.local.json", R"({"enabledMcpjsonServers": ["proj"]})");
  // The listing has a heading, blank lines, carriage returns and a second "usr" line. The first
  // "usr" line is the one kept, so its status stays connected.
  claude_prints("Checking MCP server health...\r\n\r\n"
                "usr: node u.js - \u2714 Connected\r\n"
                "proj: https://mcp.example/p (HTTP) - \u2714 Connected\r\n"
                "pend: node u.js - \u23F8 Pending approval\r\n"
                "ghost: gone - \u2718 Failed to connect\r\n"
                "usr: again - \u2718 Failed to connect\r\n");
  // The fingerprints come from the same function the application uses, so the test checks how they
  // are compared and not their exact form.
  const std::string fp_user = llm::claude_cli::mcp_definition_fingerprint(&user_server);
  const std::string fp_project = llm::claude_cli::mcp_definition_fingerprint(&project_server);
  // One entry for each outcome: "usr" matches and stays, "proj" has an old fingerprint, "pend"
  // matches but is still pending, and "kept" is not in the listing and must survive.
  const McpDecisions decided = {{"usr", {true, fp_user}},
                                {"proj", {true, "old"}},
                                {"pend", {true, fp_user}},
                                {"kept", {true, "k"}}};
  use_assistant(true, AgentBackend::ClaudeCode, decided);

  const auto answer = list();
  ASSERT_TRUE(answer) << answer.error().message;
  const OrderedJson expected = OrderedJson::parse(R"({"servers": [
    {"name": "usr", "status": "connected", "scope": "user", "command": "node u.js",
     "changed": false, "scopeConflict": false, "decidable": true, "hold": null},
    {"name": "proj", "status": "connected", "scope": "project", "command": "https://mcp.example/p",
     "changed": true, "scopeConflict": false, "decidable": true, "hold": null},
    {"name": "pend", "status": "pending", "scope": "user", "command": "node u.js",
     "changed": false, "scopeConflict": false, "decidable": false, "hold": "pending"},
    {"name": "ghost", "status": "failed", "scope": null, "command": null,
     "changed": false, "scopeConflict": false, "decidable": false, "hold": "notFound"}],
   "decisions": {
    "ghost": {"enabled": false, "definition": ""},
    "kept": {"enabled": true, "definition": "k"},
    "pend": {"enabled": false, "definition": ")" + fp_user +
                                                  R"("},
    "proj": {"enabled": false, "definition": ")" + fp_project +
                                                  R"("},
    "usr": {"enabled": true, "definition": ")" + fp_user +
                                                  R"("}}})");
  // Both sides keep the order of their keys, so comparing the text checks the order of servers and
  // fields as well as the values.
  EXPECT_EQ(answer->dump(2), expected.dump(2));

  // Stored: the two withdrawn approvals are off under their old fingerprints.
  EXPECT_EQ(stored_decisions(), (McpDecisions{{"usr", {true, fp_user}},
                                              {"proj", {false, "old"}},
                                              {"pend", {false, fp_user}},
                                              {"kept", {true, "k"}}}));
  // Two approvals were withdrawn with one settings change, so the windows are told once.
  EXPECT_EQ(count_events("settings:changed"), 1u);

  // A second listing finds nothing left to withdraw.
  ASSERT_TRUE(list());
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

} // namespace
} // namespace vorma::app::agent_window
