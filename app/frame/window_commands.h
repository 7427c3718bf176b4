// The window commands with which pages draw their own title bar (they act on
// the calling window, never on one chosen by name), and the process's fixed
// answers about its environment and permissions.
//
//   {"window_minimize", 2, CommandMode::Sync, window_minimize_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app {

// Window operations on the calling window. A failing operation, or a window
// that has gone, is not reported: each answers null. Closing asks the window
// as its close button would, so its event handler may keep it open.
CommandResult window_minimize_command(CommandContext& call);
CommandResult window_close_command(CommandContext& call);
// Restores a maximised window; maximises any other, also one whose state cannot be read.
CommandResult window_toggle_maximize_command(CommandContext& call);
// true or false; false when the state cannot be read.
CommandResult window_is_maximized_command(CommandContext& call);

// Nothing to do on this platform: null.
CommandResult permissions_open_keyboard_settings_command(CommandContext& call);
// Always true: synthetic input needs no permission here.
CommandResult permissions_request_accessibility_command(CommandContext& call);
// "production".
CommandResult app_get_environment_command(CommandContext& call);

} // namespace vorma::app
