// The dictation panel's and the settings screen's commands: quick reads and
// changes of the dictation manager, posts to the driver and the list of
// running applications. Each answers at once.
//
//   {"dictation_toggle", 24, Sync, dictation::dictation_toggle_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::dictation {

CommandResult dictation_toggle_command(CommandContext& call);
CommandResult dictation_cancel_command(CommandContext& call);
// {variant: "refined" | "asSpoken"}
CommandResult dictation_set_variant_command(CommandContext& call);
// {destination: "app" | "clipboard"}
CommandResult dictation_set_destination_command(CommandContext& call);
CommandResult dictation_active_controls_command(CommandContext& call);
CommandResult dictation_blocked_command(CommandContext& call);
// {epoch: unsigned}
CommandResult dictation_reveal_panel_command(CommandContext& call);
// [{appId, appName}], front to back, one per application.
CommandResult dictation_list_running_apps_command(CommandContext& call);

} // namespace vorma::app::dictation
