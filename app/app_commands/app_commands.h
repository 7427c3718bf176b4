// The application's own small commands: the logs folder in the file browser,
// the diagnostic report of the About area, and the meeting the main window
// shows.
//
//   {"app_get_diagnostic_report", 35, Sync, app_commands::app_get_diagnostic_report_command},
#pragma once

#include <filesystem>
#include <optional>

#include "app/commands/command_context.h"

namespace vorma::shell {
class Opener;
}

namespace vorma::app::app_commands {

// {version, environment: "production", platform: "linux", engineRunning,
// logPath}: logPath is the current log file, or null when logging is not set
// up or the path is not UTF-8 text.
OrderedJson diagnostic_report(bool engine_running,
                              const std::optional<std::filesystem::path>& log_file);

// Shows `folder` in the desktop's file browser without waiting for it. When
// no browser starts (or there is no opener), the error names the folder and
// the opener's reason: "The logs are in {folder} (the file browser didn't
// open: {reason})."
Status reveal_logs_folder(shell::Opener* opener, const std::filesystem::path& folder);

// The logs folder through reveal_logs_folder. Without logging set up it warns
// "Cannot reveal logs — logging not initialized". Null.
CommandResult app_reveal_logs_command(CommandContext& call);
// Needs the state; the diagnostic report of this process.
CommandResult app_get_diagnostic_report_command(CommandContext& call);
// {meetingId: text or null}, needs the state: replaces the viewed meeting. Null.
CommandResult app_set_viewed_meeting_command(CommandContext& call);

} // namespace vorma::app::app_commands
