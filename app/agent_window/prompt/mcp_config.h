// The MCP servers one agent run gets: the user's meeting library, served
// read-only by `vorma_mcp --read-only --db <library>`, and for Claude Code the
// workspace folder's servers the user approved for this workspace; written,
// for Claude Code, to "mcp.json" in a private "vorma-agent-mcp-" folder that
// goes with the set-up.
//
//   McpSources sources = mcp_sources_of(app);
//   auto mcp = write_mcp_config_file(profile, /*leave_library_out=*/false, sources);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/private_files.h"
#include "app/llm/claude_cli/mcp/defs.h"
#include "app/llm/cli_agent/records.h"
#include "app/settings/agent_identity.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// The seven read tools of the library, in order.
const std::vector<std::string>& library_tool_names();

// Where the set-up's parts come from (tests give their own).
struct McpSources {
  std::optional<std::filesystem::path> console_program;             // vorma_mcp beside the program
  std::optional<std::filesystem::path> data_dir;                    // holds "vorma.sqlite"
  std::optional<llm::claude_cli::ClaudeLocations> claude_locations; // none: the user's own
  std::filesystem::path temp_base = std::filesystem::temp_directory_path();
};

// The program's own: `console_program_path()`, the application's data folder.
McpSources mcp_sources_of(AppHandle& app);

struct McpConfigFile {
  std::filesystem::path path; // .../vorma-agent-mcp-XXXXXX/mcp.json
  PrivateFolder folder;       // deleted with the set-up
};

struct McpRunConfig {
  // "mcp__vorma-library__<tool>"; empty without the library
  std::vector<std::string> library_tool_names;
  std::vector<std::string> folder_tool_prefixes; // in name order
  std::vector<std::string> folder_server_names;  // servers other than the library
  std::string json;                  // {"mcpServers":{…}}, compact, keys in byte order
  std::optional<McpConfigFile> file; // Claude Code only
  std::optional<llm::cli_agent::LibraryServerLaunch> library_entry;
};

// The servers without the file; none when there are none at all. Never fails:
// what goes wrong is logged and left out.
std::optional<McpRunConfig> write_library_mcp_config(const settings::AgentProfile& profile,
                                                     bool leave_library_out,
                                                     const McpSources& sources);
// The same with "mcp.json" written for Claude Code; none also when writing fails.
std::optional<McpRunConfig> write_mcp_config_file(const settings::AgentProfile& profile,
                                                  bool leave_library_out,
                                                  const McpSources& sources);

} // namespace vorma::app::agent_window
