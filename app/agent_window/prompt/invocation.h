// What one agent run may do (the grants), the system prompt that tells the
// agent the same rules in words, and the complete invocation of the child:
// argument vector, environment, first standard-input text, folder.
//
//   BuiltTurn built = build_turn_prompt(agent, program, profile,
//                                       {.opening_text = prompt, .kind = TurnKind::Asked},
//                                       path_value, mcp);
//   spawn(built.invocation);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_window/prompt/mcp_config.h"
#include "app/agent_window/turn/record.h"
#include "app/llm/cli_agent/agent.h"
#include "app/settings/agent_identity.h"

namespace vorma::app::agent_window {

// How far a run may act: 0 normal; 1 ask first (every command and folder tool
// waits for the user; Codex runs none); 2 read only (no file changes, no library).
enum class AccessLevel : std::uint8_t { Normal = 0, AskFirst = 1, ReadOnly = 2 };

struct RunOptions {
  std::string opening_text{}; // the user prompt; empty for a warm child
  TurnKind kind = TurnKind::Asked;
  AccessLevel limit = AccessLevel::Normal;
  bool speaks = false;
};

struct AgentInvocation {
  std::vector<std::string> command{}; // program path first
  llm::cli_agent::EnvPairs environment{};
  std::string input_text{};
  std::filesystem::path folder{};
  std::optional<std::string> system_prompt{}; // back ends that read it from a file
  bool interactive = false;                   // standard input stays open for JSON messages
};

struct BuiltTurn {
  AgentInvocation invocation;
  bool needs_consent_replies = false; // the child asks before commands and tools
  llm::cli_agent::RunPolicy policy;   // the grants the command line was built from
};

// The command-line agent a profile's back end runs.
const llm::cli_agent::CliAgent& agent_for(settings::AgentBackend backend);

// The system prompt alone (for tests and the warm child's comparison).
std::string turn_system_prompt(const settings::AgentProfile& profile, const RunOptions& options,
                               const llm::cli_agent::RunPolicy& policy,
                               const std::optional<McpRunConfig>& mcp);

// The grants for this run (what the command line is built from).
llm::cli_agent::RunPolicy turn_grants(const settings::AgentProfile& profile,
                                      const RunOptions& options,
                                      const std::optional<McpRunConfig>& mcp);

// What goes with the grants onto the command line: the library tool names the
// run may use unasked, the folder servers' tool prefixes, the "mcp.json" path
// and the library server. None without an MCP set-up.
std::optional<llm::cli_agent::ToolGrants> turn_tool_grants(const settings::AgentProfile& profile,
                                                           const RunOptions& options,
                                                           const std::optional<McpRunConfig>& mcp);

BuiltTurn build_turn_prompt(const llm::cli_agent::CliAgent& agent, const std::string& program_path,
                            const settings::AgentProfile& profile, const RunOptions& options,
                            const std::optional<std::string>& path_value,
                            const std::optional<McpRunConfig>& mcp);

// A run without tools in `folder`: the back end's command line that switches
// every tool off, the child's PATH, the prompt as its standard input (closed
// after it: the child asks nothing and is answered nothing).
BuiltTurn build_no_tools_run(const llm::cli_agent::CliAgent& agent, const std::string& program_path,
                             const std::filesystem::path& folder, const std::string& system_prompt,
                             const std::string& prompt,
                             const std::optional<std::string>& path_value,
                             const std::optional<std::string>& model = std::nullopt);

// The invocation from grants and a system prompt of the caller's own.
AgentInvocation
assemble_invocation(const llm::cli_agent::CliAgent& agent, const std::string& program_path,
                    const llm::cli_agent::RunPolicy& policy, const std::string& system_prompt,
                    const std::string& opening_text, const std::optional<std::string>& path_value,
                    const std::optional<std::string>& model,
                    const std::optional<llm::cli_agent::ToolGrants>& mcp_args);

} // namespace vorma::app::agent_window
