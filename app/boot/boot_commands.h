// The front end's boot commands: which mode to show, its first data, and the
// signal that its first screen is up.
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::boot {

CommandResult boot_get_mode_row(CommandContext& call);
CommandTextResult boot_payload_row(CommandContext& call);
CommandResult boot_show_window_row(CommandContext& call);

} // namespace vorma::app::boot
