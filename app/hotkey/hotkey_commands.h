// The settings screen's hotkey commands: pause the global shortcuts while a
// shortcut field captures keys, resume them afterwards, and read which
// actions could not be registered.
//
//   {"hotkey_pause", 35, Sync, hotkey::hotkey_pause_command},
//   {"hotkey_status", 35, Sync, hotkey::hotkey_status_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::hotkey {

class HotkeyRegistry;

// Post the pause, or a full registration from the settings; null at once.
CommandResult hotkey_pause_command(CommandContext& call);
CommandResult hotkey_resume_command(CommandContext& call);
// {"recording", "dictation", "screenshot", "agentStop"}: each a failure
// {accelerator, reason, note} for a failed slot, else null.
CommandResult hotkey_status_command(CommandContext& call);

// The status object of a registry; four nulls without one.
OrderedJson hotkey_status_json(const HotkeyRegistry* registry);

} // namespace vorma::app::hotkey
