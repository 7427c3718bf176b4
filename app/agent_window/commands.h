// The assistant's review of the MCP servers Claude Code would load in a
// workspace folder: what the settings view shows, and the withdrawal of stored
// approvals that no longer hold.
//
//   {"agent_mcp_servers", 19, CommandMode::Async, agent_mcp_servers_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

// {workspaceId} -> {"servers": [rows], "decisions": {name: decision}}: every
// server `claude mcp list` reports in the workspace's folder, joined with
// Claude Code's files, and the workspace's decisions bound to the current
// definitions. Stored approvals the listing shows to be stale are switched off
// (settings:changed follows). Empty while the assistant is off or is Codex.
// Errors: "no workspace with id {id}", the tool's not-found text, "Claude
// Code couldn't start: {error}", "Claude Code took too long to answer, so
// there is nothing to show here.", "Couldn't read the list: {error}".
CommandResult agent_mcp_servers_command(CommandContext& call);

} // namespace vorma::app::agent_window
