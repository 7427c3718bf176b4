// The in-app restart that applies a downloaded update. One restart runs in
// three stages: on the UI thread the meeting being recorded is marked
// 'restarting' and the window frame saved; a thread of its own installs the
// staged update; back on the UI thread the marker and frame are written again,
// the spawned work is ended and the same executable is started again with the
// same arguments in place of this process. The next start finds the meeting
// 'restarting' and recording control resumes it; nothing else marks a relaunch.
//
//   schedule_restart(app);   // from any thread; returns at once
#pragma once

#include <string>
#include <vector>

#include "app/commands/command_result.h"
#include "app/frame/exit.h"
#include "vorma-core/clock.h"

namespace vorma::app {

namespace database {
class DbPool;
}
class CommandContext;

// Schedules the one restart of this process; a later call only logs
// "restart already scheduled". On the UI thread the first stage runs before
// it returns.
void schedule_restart(AppHandle& app);

// The marker and the window frame, written by each of the two UI stages.
void prepare_restart(AppHandle& app);
// The three stages of one restart.
void restart_on_ui_thread(AppHandle& app);
void install_then_restart(AppHandle& app);
void finish_restart(AppHandle& app);

// Marks the newest meeting still 'recording' (not an import) as 'restarting',
// with `endedAt` = `now`. Every failure is logged here; nothing is returned.
void mark_live_meeting_restarting(database::DbPool& pool, double now = now_seconds());

// Replaces this process by `launch` (execv) once the log is written out:
// descriptors other than the standard three do not pass to it and no signal
// stays blocked. Returns only when the exec failed, with its error.
Error relaunch_process(const LaunchCommand& launch);

// `updater_install`: schedules the restart and answers null.
CommandResult updater_install_command(CommandContext& call);

} // namespace vorma::app
