// A test fixture of Claude Code's files in a temporary home: the user file,
// the configuration folder, a workspace folder and the managed settings file,
// each written only where a test says so.
//
//   class DefsTest : public claude_cli::testing::ClaudeHomeTest {};
//   write(user_file(), R"({"mcpServers": {"a": {"command": "x"}}})");
//   auto [table, approvals] = enablement();
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "app/llm/claude_cli/mcp.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm::claude_cli::testing {

class ClaudeHomeTest : public ::testing::Test {
protected:
  ClaudeHomeTest() { std::filesystem::create_directories(folder()); }

  std::filesystem::path home() const { return root.path() / "home"; }
  std::filesystem::path config() const { return home() / ".claude"; }
  std::filesystem::path user_file() const { return home() / ".claude.json"; }
  std::filesystem::path managed() const { return root.path() / "etc/managed-settings.json"; }
  // The workspace folder; a repository only where a test adds ".git".
  std::filesystem::path folder() const { return root.path() / "work/proj"; }

  ClaudeLocations locations() const {
    ClaudeLocations out = claude_locations(std::nullopt, home());
    out.managed_settings = managed();
    return out;
  }

  // Writes `text` to `path`, making its folders.
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    ::vorma::testing::write_file(path, text);
  }
  // A user file whose "projects" entry for the workspace folder is `entry`.
  void write_project_entry(const std::string& entry, const std::string& top_level = "") {
    write(user_file(), "{" + top_level + (top_level.empty() ? "" : ",") + "\"projects\": {\"" +
                           folder().string() + "\": " + entry + "}}");
  }

  ClaudeMcpSnapshot snapshot() const { return read_claude_mcp_defs(folder(), locations()); }
  std::pair<McpServerTable, McpApprovals> enablement() const {
    return read_mcp_enablement(snapshot(), folder());
  }

  ::vorma::testing::TempFolder root{"vorma-claude-home"};
};

} // namespace vorma::app::llm::claude_cli::testing
