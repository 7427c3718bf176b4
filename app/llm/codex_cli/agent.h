// The Codex back end (`codex exec --json`): its argument list for each kind
// of run, the whole prompt on standard input, and the readers of its
// completed items and failed turns, as one constant `CliAgent` table. Codex
// has no permission protocol: those readers answer nothing.
//
//   const cli_agent::CliAgent& agent = codex_agent();
//   auto args = agent.command_line("gpt-5.6-sol", false, policy, std::nullopt);
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm/cli_agent/agent.h"

namespace vorma::app::llm::codex_cli {

// The one Codex table; it lives as long as the process.
const cli_agent::CliAgent& codex_agent();

// What a run without tools switches off, in the order they are passed.
inline constexpr std::array<std::string_view, 20> kDisabledFeatures = {
    "apps",
    "browser_use",
    "browser_use_external",
    "code_mode_host",
    "computer_use",
    "goals",
    "hooks",
    "image_generation",
    "in_app_browser",
    "in_app_local_automation",
    "multi_agent",
    "plugins",
    "remote_plugin",
    "shell_tool",
    "skill_search",
    "skill_mcp_dependency_install",
    "sleep_tool",
    "tool_suggest",
    "unified_exec",
    "view_image"};

// The argument list of a run (what `command_line` answers).
std::vector<std::string> codex_command_line(const std::optional<std::string>& model, bool thinking,
                                            const cli_agent::RunPolicy& policy,
                                            const std::optional<cli_agent::ToolGrants>& grants);

// The answer text, reasoning and failure of one output line.
std::vector<cli_agent::StreamEvent> codex_stream_events(std::string_view line);
// The finished tool calls of one output line.
std::vector<cli_agent::ToolEvent> codex_tool_events(std::string_view line);

} // namespace vorma::app::llm::codex_cli
