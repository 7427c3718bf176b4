// The bubble's commands for the assistant's folders: switching to a known
// workspace, adding a folder as one, picking a folder with the system's
// dialog, and confirming a spoken offer to switch. A switch made while a
// meeting holds the assistant pins that meeting to the same workspace, so
// that the meeting's assistant follows it.
//
//   {"agent_use_workspace", 26, Async, agent_window::agent_use_workspace_command},
//   VORMA_TRY(use_workspace(app, "3f2b8c1e-…"));
#pragma once

#include <string_view>

#include "app/commands/command_context.h"
#include "app/commands/command_reply.h"

namespace vorma::app::agent_window {

// Makes workspace `id` active. With a held meeting the meeting is pinned to
// it first; when that fails the settings stay as they were. Fails with "no
// workspace with id <id>" for an id no workspace has.
Status use_workspace(AppHandle& app, std::string_view id);

// Pins the held meeting, if there is one, to workspace `id`: the meeting's
// choice is reselected (stored, then applied to the live assistant). Nothing
// to do without a held meeting.
Status pin_held_meeting(AppHandle& app, std::string_view id);

// {id} -> null.
CommandResult agent_use_workspace_command(CommandContext& call);
// {dir} -> the id of the workspace now active: a new one for the folder, or
// the one that already had it. A held meeting that cannot be pinned to it is
// only logged.
CommandResult agent_add_workspace_command(CommandContext& call);
// -> the chosen folder's path, or null when the dialog was closed; answers
// when it closes.
void agent_pick_folder_command(CommandContext& call, CommandReply reply);
// {workspaceId, grants} (the offer's grants, as the offer sent them) -> true
// when the switch was made, false when the assistant made a fresh offer.
CommandResult agent_confirm_switch_command(CommandContext& call);

} // namespace vorma::app::agent_window
