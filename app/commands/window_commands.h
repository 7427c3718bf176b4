// Command bodies small enough to live beside the table: the window commands
// with which pages draw their own title bar (they act on the calling window,
// never on one chosen by name) and a few fixed answers.
//
//   {"window_minimize", 2, CommandMode::Sync, window_minimize_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app {

// Window operations on the calling window. A failing operation, or a window
// that has gone, is not reported: each answers null.
Result<Json> window_minimize_command(CommandContext& call);
Result<Json> window_close_command(CommandContext& call);
// Restores a maximised window; maximises any other, also one whose state cannot be read.
Result<Json> window_toggle_maximize_command(CommandContext& call);
// true or false; false when the state cannot be read.
Result<Json> window_is_maximized_command(CommandContext& call);

// Nothing to do on this platform: null.
Result<Json> permissions_open_keyboard_settings_command(CommandContext& call);
// Always true: synthetic input needs no permission here.
Result<Json> permissions_request_accessibility_command(CommandContext& call);
// "production".
Result<Json> app_get_environment_command(CommandContext& call);
// ["meet", "zoom", "teams"], in that order.
Result<Json> calendar_list_conferencing_providers_command(CommandContext& call);

} // namespace vorma::app
