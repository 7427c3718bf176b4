// The MCP servers of a workspace as one run sees them: each switched-on
// server's tool-name prefix ("mcp__" + safe name + "__") and the tools the
// user always allows on it, and the look-up of an agent's tool name back to
// its server. The library's own read-only server is never among them.
//
//   auto entries = library_server_tools(true, servers, workspace.mcp_decisions);
//   if (auto found = find_server_entry(entries, "mcp__github__list_issues")) ...
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_agents.h"

namespace vorma::app::agent_window {

// The server name with every character other than an ASCII letter, digit or
// '-' written as '_'.
std::string safe_server_name(std::string_view name);
// "mcp__" + safe name + "__".
std::string mcp_tool_prefix(std::string_view server_name);
// The prefix of "vorma-library".
const std::string& library_tool_prefix();

struct ServerEntry {
  std::string name;
  std::string prefix;
  std::string fingerprint; // the server's definition text
  std::vector<std::string> allowed_tools;
  bool operator==(const ServerEntry&) const = default;
};

// One server of the workspace's list: its definition text and whether it is on.
struct WorkspaceServer {
  std::string definition;
  bool enabled = false;
};

// Entries for the switched-on servers, in name order; empty unless `include`.
// A decision counts only when made for the server's current definition.
std::vector<ServerEntry>
library_server_tools(bool include, const std::map<std::string, WorkspaceServer>& servers,
                     const std::map<std::string, settings::McpDecision>& decisions,
                     const std::map<std::string, settings::AllowedToolSet>& allowed_tools);

struct ServerMatch {
  const ServerEntry* entry = nullptr;
  std::string tool; // the name without the prefix
};

// The one entry whose prefix properly begins `tool_name`; none for a library
// tool, for no match and for more than one.
std::optional<ServerMatch> find_server_entry(const std::vector<ServerEntry>& entries,
                                             std::string_view tool_name);

} // namespace vorma::app::agent_window
