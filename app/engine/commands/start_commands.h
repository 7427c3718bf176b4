// The front end's start and stop of a recording, and the tray's three ways to
// start one. Every start goes through `manual_start` with the user as origin.
//
//   {"engine_start_session", ..., Async, &engine::engine_start_session_command},
//   start_recording_adhoc(app);   // the tray's record item
#pragma once

#include <string>

#include "app/commands/command_context.h"
#include "app/commands/command_result.h"
#include "app/engine/persistence/start_types.h"

namespace vorma::app::engine {

// Args "resumeMeetingId", "scheduledMeetingId", "fresh" (all optional; the
// first present wins, none: an automatic start). Answers null; the start's
// outcome reaches the front end as events.
CommandResult engine_start_session_command(CommandContext& call);

// Stops a running import, else the engine session whatever its generation.
// Answers null.
CommandResult engine_stop_session_command(CommandContext& call);

// The tray's start items; NotStarted before the application state exists.
StartOutcome start_recording_scheduled(AppHandle& app, std::string meeting_id);
StartOutcome start_recording_adhoc(AppHandle& app);
StartOutcome start_recording_fresh(AppHandle& app);

} // namespace vorma::app::engine
