#include "app/agent_window/consent/server_entries.h"

// Stand-in bodies until the server entries are written.
namespace vorma::app::agent_window {

std::string safe_server_name(std::string_view name) { return std::string(name); }
std::string mcp_tool_prefix(std::string_view server_name) {
  return "mcp__" + safe_server_name(server_name) + "__";
}
const std::string& library_tool_prefix() {
  static const std::string prefix = mcp_tool_prefix("vorma-library");
  return prefix;
}
std::vector<ServerEntry> library_server_tools(bool, const std::map<std::string, WorkspaceServer>&,
                                              const std::map<std::string, settings::McpDecision>&,
                                              const std::map<std::string, settings::AllowedToolSet>&) {
  return {};
}
std::optional<ServerMatch> find_server_entry(const std::vector<ServerEntry>&, std::string_view) {
  return std::nullopt;
}

} // namespace vorma::app::agent_window
