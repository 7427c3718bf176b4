#include "app/agent_window/prompt/mcp_config.h"

// Stand-in bodies until the MCP set-up is written.
namespace vorma::app::agent_window {

const std::vector<std::string>& library_tool_names() {
  static const std::vector<std::string> names;
  return names;
}
McpSources mcp_sources_of(AppHandle&) { return {}; }
std::optional<McpRunConfig> write_library_mcp_config(const settings::AgentProfile&, bool,
                                                     const McpSources&) {
  return std::nullopt;
}
std::optional<McpRunConfig> write_mcp_config_file(const settings::AgentProfile&, bool,
                                                  const McpSources&) {
  return std::nullopt;
}

} // namespace vorma::app::agent_window
