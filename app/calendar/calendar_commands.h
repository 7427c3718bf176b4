// The calendar's fixed answers to the front end.
//
//   {"calendar_list_conferencing_providers", 22, CommandMode::Sync,
//    calendar_list_conferencing_providers_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// ["meet", "zoom", "teams"], in that order.
CommandResult calendar_list_conferencing_providers_command(CommandContext& call);

} // namespace vorma::app::calendar
