// The front-end commands of the assistant's workspace list: adding a folder,
// choosing the active workspace, naming and removing one. Each change is one
// pass of the collection update path and answers the whole settings document,
// which settings:changed also carries; a refused pass answers (and sends) the
// unchanged document, its reason having gone to settings:persist-failed.
//
//   {"settings_add_agent_workspace", 23, CommandMode::Sync, settings_add_agent_workspace_command},
#pragma once

#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/settings/collection_update.h"

namespace vorma::app::settings {

// The tail of every workspace command: only its own verdict fails it; a
// refused pass answers, and sends, the unchanged document it left.
CommandResult finish_workspace_command(AppHandle& app, const SettingsUpdateOutcome& outcome,
                                       const std::optional<std::string>& verdict);

// {dir}: a new workspace for the folder (made active when none validly is),
// or nothing new when a workspace already has that folder.
CommandResult settings_add_agent_workspace_command(CommandContext& call);
// {workspaceId}: that workspace active, or none active for null.
CommandResult settings_select_agent_workspace_command(CommandContext& call);
// {workspaceId, name}: the trimmed name, or back to the folder's own name when
// blank; refused with "Another folder is already called that." when another
// workspace's shown name has the same words.
CommandResult settings_set_workspace_name_command(CommandContext& call);
// {workspaceId}: removes the workspace; removing the active one leaves none active.
CommandResult settings_delete_agent_workspace_command(CommandContext& call);

} // namespace vorma::app::settings
