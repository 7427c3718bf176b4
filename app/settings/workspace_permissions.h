// The front-end commands of what the assistant's agent may do in one
// workspace: run commands (and whether each waits for approval), search the
// web, the programs and MCP tools the user always allowed, and the decision
// for each MCP server. Each change is one pass of the collection update path
// and answers the whole settings document, which settings:changed also
// carries; a refused pass answers (and sends) the unchanged document.
//
//   {"settings_set_workspace_web_search", 23, CommandMode::Sync,
//    settings_set_workspace_web_search_command},
#pragma once

#include <optional>

#include "app/commands/command_context.h"
#include "app/settings/settings_agents.h"

namespace vorma::app::settings {

// Whether the agent would run any command unseen in `workspace`: Claude Code
// (also when no assistant is set up) with a tool and commands that just run.
bool is_unconfined(const std::optional<AgentIdentity>& identity, const AgentWorkspace& workspace);

// {workspaceId, choice ("off" | "ask" | "justRun"), confirmed}: answers
// {"kind": "written", "settings"} or, for an unconfirmed move into the
// unconfined state, {"kind": "needsConfirmation", "dir"} with nothing changed.
CommandResult settings_set_workspace_commands_command(CommandContext& call);
// {workspaceId, on}.
CommandResult settings_set_workspace_web_search_command(CommandContext& call);
// {workspaceId, program}: every always-allowed entry equal to it goes.
CommandResult settings_forget_workspace_allowed_program_command(CommandContext& call);
// {workspaceId, server, tool}: the tool leaves the server's always-allowed
// tools; a server left without any loses its entry.
CommandResult settings_forget_workspace_allowed_tool_command(CommandContext& call);
// {workspaceId, name, decision ({enabled, definition} or [enabled, definition])}:
// records the server's decision; always-allowed tools of any server that no
// longer has an enabled decision for their definition go.
CommandResult settings_decide_workspace_mcp_server_command(CommandContext& call);

} // namespace vorma::app::settings
