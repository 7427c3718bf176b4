// The MCP settings' commands: the remote status, a link code, unlinking a
// client, and where the console program `vorma_mcp` is for local MCP clients.
//
//   {"remote_mcp_status", 28, Sync, remote_mcp::remote_mcp_status_command},
//   auto path = console_program_path();   // build/bin/vorma_mcp beside build/bin/vorma
#pragma once

#include <filesystem>
#include <optional>

#include "app/commands/command_context.h"

namespace vorma::app::remote_mcp {

// The file name the console program has beside the application.
inline constexpr std::string_view kConsoleProgram = "vorma_mcp";

// `vorma_mcp` in the folder of `executable`, when it is a regular file that is
// not empty; one that exists but is not is logged and passed over.
std::optional<std::filesystem::path>
console_program_beside(const std::filesystem::path& executable);
// The same beside the running program (/proc/self/exe).
std::optional<std::filesystem::path> console_program_path();

CommandResult remote_mcp_status_command(CommandContext& call);
CommandResult remote_mcp_request_code_command(CommandContext& call);
CommandResult remote_mcp_revoke_command(CommandContext& call);
CommandResult mcp_server_path_command(CommandContext& call);

} // namespace vorma::app::remote_mcp
