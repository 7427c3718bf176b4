/*
 * Collects the MCP servers for one agent run into one JSON document, together with the name lists
 * that the turn's grants are made from. write_library_mcp_config joins the library's launch entry
 * with the approved folder servers, and write_mcp_config_file calls it and stores the same JSON in
 * a private folder when the backend is Claude Code. The steps have a fixed order: a folder server
 * under the library's name goes first, then the folder lists are filled, and only then does the
 * library join the map.
 */
#include "app/agent_window/prompt/mcp_config.h"

#include <map>

#include "app/agent_window/consent/server_entries.h"
#include "app/frame/app_handle.h"
#include "app/frame/data_dir.h"
#include "app/frame/state.h"
#include "app/llm/claude_cli/mcp.h"
#include "app/llm/claude_cli/mcp/approval.h"
#include "app/llm/claude_cli/stream_json.h"
#include "app/remote_mcp/remote_mcp_commands.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::agent_window {

namespace {

namespace claude = llm::claude_cli;

constexpr std::string_view kLibraryTarget = "vorma_app::agent_window::library";
constexpr std::string_view kMcpTarget = "vorma_app::agent_window::mcp";
constexpr std::string_view kClaudeMcpTarget = "vorma_app::llm::claude_cli::mcp";
// Shared with the Claude code, so the key in the JSON and the prefix of the tool names cannot
// drift apart.
constexpr std::string_view kLibraryServer = claude::kLibraryServerName;

// A missing program is logged, a missing data folder is not. Neither path is checked on disk here.
std::optional<llm::cli_agent::LibraryServerLaunch> library_entry(const McpSources& sources) {
  if (!sources.console_program) {
    log::warn(kLibraryTarget, "agent: no bundled vorma_mcp, so the library is left out");
    return std::nullopt;
  }
  if (!sources.data_dir) return std::nullopt;
  return llm::cli_agent::LibraryServerLaunch{
      .program = to_valid_utf8(sources.console_program->string()),
      .args = {"--read-only", "--db", to_valid_utf8((*sources.data_dir / "vorma.sqlite").string())},
  };
}

// The workspace folder's servers that Claude Code would start and the user
// approved for their current definition, by name.
std::map<std::string, Json> approved_folder_servers(const settings::AgentProfile& profile,
                                                    const McpSources& sources) {
  const auto snapshot = sources.claude_locations
                            ? claude::read_claude_mcp_defs(profile.dir, *sources.claude_locations)
                            : claude::read_claude_mcp_defs(profile.dir);
  // Definitions and approvals come from one snapshot, so both describe the same moment.
  const auto [table, approvals] = claude::read_mcp_enablement(snapshot, profile.dir);

  claude::McpAllowed allowed;
  for (const auto& [name, decision] : profile.mcp_decisions) {
    // A server needs two approvals: the user's decision for this workspace and Claude Code's own.
    // The second is looked up only if the first was given and the server still exists, so declined
    // or vanished servers cause no warning.
    bool ok = decision.enabled;
    if (const auto* entry = claude::mcp_server_lookup(table, name); ok && entry) {
      if (const auto refusal = claude::mcp_enablement(approvals, name, entry->scope)) {
        log::warn(kClaudeMcpTarget, "agent: mcp refused server={} reason={}", name,
                  claude::to_string(*refusal));
        ok = false;
      }
    }
    // Refused servers are entered too, marked false. The stored definition goes along for
    // comparison with the current one: a server approved as "c1" that now reads "c2" is left out.
    allowed.emplace(name, std::pair{decision.definition, ok});
  }
  std::map<std::string, Json> servers;
  for (auto& [name, definition] : claude::approved_mcp_servers(table, allowed))
    servers.emplace(std::move(name), std::move(definition));
  return servers;
}

} // namespace

const std::vector<std::string>& library_tool_names() {
  // Built on first use and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const char* tool : {"search-transcripts", "find-meetings", "get-meeting", "get-transcript",
                             "get-open-meeting", "find-dictations", "get-dictation"})
      out.push_back("mcp__" + std::string(kLibraryServer) + "__" + tool);
    return out;
  }();
  return names;
}

McpSources mcp_sources_of(AppHandle& app) {
  // The Claude locations and the temporary folder keep their defaults.
  McpSources sources;
  sources.console_program = remote_mcp::console_program_path();
  // The library the application itself opened, else where it would be.
  if (const auto state = app.state(); state && !state->data_dir.empty())
    sources.data_dir = state->data_dir;
  else
    sources.data_dir = app_data_dir();
  return sources;
}

std::optional<McpRunConfig> write_library_mcp_config(const settings::AgentProfile& profile,
                                                     bool leave_library_out,
                                                     const McpSources& sources) {
  std::optional<llm::cli_agent::LibraryServerLaunch> entry;
  // The entry is not even looked up when the library is unwanted, which avoids a pointless warning
  // about a missing program.
  if (!leave_library_out && profile.reads_library) entry = library_entry(sources);

  // Sorted by name, which gives the lists below their order. For Codex it stays empty at this
  // point.
  std::map<std::string, Json> servers;
  if (profile.backend == settings::AgentBackend::ClaudeCode)
    servers = approved_folder_servers(profile, sources);
  // The library's name is ours alone: a folder's server under it could pass
  // for the read-only library.
  if (servers.erase(std::string(kLibraryServer)) > 0)
    log::warn(kLibraryTarget, "agent: left out the folder's own {} server", kLibraryServer);

  McpRunConfig config;
  for (const auto& [name, definition] : servers) {
    config.folder_server_names.push_back(name);
    // The prefix uses the cleaned name, the list above the original: "a.b c" gives "mcp__a_b_c".
    config.folder_tool_prefixes.push_back("mcp__" + safe_server_name(name));
  }
  if (entry) {
    // emplace does not overwrite, so a folder server still under this name would win over the
    // library; the erase above prevents that. The entry is read here before it is moved away
    // below.
    servers.emplace(std::string(kLibraryServer),
                    Json{{"command", entry->program}, {"args", entry->args}});
    config.library_tool_names = library_tool_names();
    config.library_entry = std::move(entry);
  }
  // No servers means no set-up, rather than a document with an empty list.
  if (servers.empty()) return std::nullopt;

  Json document = Json::object();
  document["mcpServers"] = Json(servers);
  // Json keeps object keys in byte order; compact, with bad bytes replaced.
  config.json = document.dump(-1, ' ', false, Json::error_handler_t::replace);
  return config;
}

std::optional<McpRunConfig> write_mcp_config_file(const settings::AgentProfile& profile,
                                                  bool leave_library_out,
                                                  const McpSources& sources) {
  auto config = write_library_mcp_config(profile, leave_library_out, sources);
  if (!config) return std::nullopt;
  // Codex takes its servers from the command line.
  if (profile.backend != settings::AgentBackend::ClaudeCode) return config;

  // The file names the commands the child starts: a private folder, a new file.
  auto folder = create_private_folder(sources.temp_base, "vorma-agent-mcp-");
  // Without the file the whole set-up is dropped, library included, and the run goes on without
  // MCP servers.
  if (!folder) {
    log::warn(kMcpTarget, "agent: no scratch dir for the MCP config: {}", folder.error().message);
    return std::nullopt;
  }
  auto path = folder->path() / "mcp.json";
  if (auto written = write_private_file(path, config->json); !written) {
    log::warn(kMcpTarget, "agent: could not write the MCP config: {}", written.error().message);
    return std::nullopt; // the folder goes with `folder`
  }
  // The folder is deleted along with the config, so the config must outlive the child's need to
  // read the file.
  config->file = McpConfigFile{std::move(path), std::move(*folder)};
  return config;
}

} // namespace vorma::app::agent_window
