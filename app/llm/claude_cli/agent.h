// The Claude Code back end (`claude`): its argument list for each kind of
// run, the thinking switch, what goes to its standard input, and its
// stream-json line readers, as one constant `CliAgent` table.
//
//   const cli_agent::CliAgent& agent = claude_code_agent();
//   auto args = agent.command_line("claude-sonnet-5", false, policy, std::nullopt);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm/cli_agent/agent.h"

namespace vorma::app::llm::claude_cli {

// The one Claude Code table; it lives as long as the process.
const cli_agent::CliAgent& claude_code_agent();

// The argument list of a run (what `command_line` answers). The system prompt
// is never in it: its file's path stands where the placeholder is.
std::vector<std::string> claude_command_line(const std::optional<std::string>& model, bool thinking,
                                             const cli_agent::RunPolicy& policy,
                                             const std::optional<cli_agent::ToolGrants>& grants);

// Appends the permission mode: bypass, or accepted edits in a restricted run.
void permission_mode_args(cli_agent::AskMode mode, std::vector<std::string>& args);

} // namespace vorma::app::llm::claude_cli
