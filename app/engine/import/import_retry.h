// Running a failed import again from the start of its file: the imports
// view's Retry, and start-up itself for an import the previous run was killed
// in. The failed row stays, with its lines and audio, until the new run has
// finished; while it runs, the failed row is held and no Retry of it is taken.
//
//   runtime.spawn_blocking([&app] { rerun_interrupted_imports(app); });
//   engine_retry_import {"id": "<failed import's meeting id>"} -> null
#pragma once

#include <string_view>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app

namespace vorma::app::engine {

// Queues the failed import's file again (on a blocking thread). Failures:
// "Failed to retry the import: it is not a failed import" (also while a rerun
// of it runs), "Failed to retry the import: {path} is no longer there", the
// Busy refusal's text, the read's failure.
Status retry_failed_import(AppHandle& app, std::string_view meeting_id);

// Start-up, on a blocking thread: every failed import whose first run was cut
// short runs again when its file is still there; one whose rerun was cut short
// (or did not finish) waits for the user's Retry. A file found gone is logged as a warning at
// the start that finds it, which marks the import, and at debug level after
// that. Failures are logged.
void rerun_interrupted_imports(AppHandle& app);

// engine_retry_import {"id"}: `retry_failed_import` on the blocking pool; null.
CommandResult engine_retry_import_command(CommandContext& call);

} // namespace vorma::app::engine
