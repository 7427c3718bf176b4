// Whether Claude Code itself would start an MCP server in a folder: the
// switches and approval lists of its settings files and of the folder's
// project entry, and the refusal they give for one server.
//
//   McpApprovals approvals = mcp_approvals(snapshot, project);
//   if (auto refusal = mcp_enablement(approvals, name, entry.scope))
//     log::info(target, "refused: {}", to_string(*refusal));
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/llm/claude_cli/mcp/defs.h"
#include "vorma-core/json.h"

namespace vorma::app::llm::claude_cli {

struct McpApprovals {
  std::set<std::string> disabled_mcp_servers;     // the project entry's "disabledMcpServers"
  std::set<std::string> disabled_mcpjson_servers; // "disabledMcpjsonServers"
  std::set<std::string> enabled_mcpjson_servers;  // "enabledMcpjsonServers"
  bool enable_all_project_mcp_servers = false;    // "enableAllProjectMcpServers"
  // The folder or its root has a project entry and every settings file read.
  bool approvals_known = false;
  bool user_config_unreadable = false;
  bool project_mcp_unreadable = false;
};

// Why Claude Code would not start a server.
enum class McpRefusal { Disabled, Rejected, Unapproved };

// "disabled", "rejected", "unapproved".
std::string_view to_string(McpRefusal refusal);

// A settings file for approvals: absent when missing or not JSON (silent);
// any other read failure is logged ("agent: mcp settings unreadable file=…
// error=…") and sets `unreadable`.
std::optional<Json> read_claude_settings_file(const std::filesystem::path& path, bool& unreadable);

// The approvals from every settings layer (user, repository, project, the
// project entry, local, managed); an untrusted folder takes its project
// approvals from the user and managed settings alone.
McpApprovals mcp_approvals(const ClaudeMcpSnapshot& snapshot, const ProjectEntry& project);

// The refusal Claude Code would give the server, or none when it would start it.
std::optional<McpRefusal> mcp_enablement(const McpApprovals& approvals, std::string_view name,
                                         McpScope scope);

} // namespace vorma::app::llm::claude_cli
