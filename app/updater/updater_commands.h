// The updater's commands: a check on request (its result reaches the windows
// only as "updater:update-staged"), and the download of the staged update
// followed by the restart that installs it.
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::updater {

// `updater_check_for_updates`: starts one check, whatever `autoCheck` says,
// and answers null at once.
CommandResult updater_check_for_updates_command(CommandContext& call);

// `updater_download_and_install`: downloads the staged update's installer
// unless it is in memory already, then schedules the restart; null once it is
// scheduled.
CommandResult updater_download_and_install_command(CommandContext& call);

} // namespace vorma::app::updater
