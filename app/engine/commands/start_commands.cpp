/*
 * Turns the front end's start and stop requests, and the tray's start items, into calls on the
 * recording code. The start command picks one kind of start from its arguments and runs it on the
 * blocking pool; apart from a resume, these starts meet in start_with. The stop command offers the
 * request to a running import before it turns to the engine.
 */
#include "app/engine/commands/start_commands.h"

#include <optional>
#include <utility>

#include "app/engine/persistence/begin.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/speech_engine.h"
#include "app/frame/blocking.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kTarget = "vorma_app::engine::commands::start_commands";

StartOutcome start_with(AppHandle& app, StartRequest request) {
  if (!app.state()) return StartOutcome::NotStarted;
  return manual_start(app, std::move(request), std::nullopt, std::nullopt, StartOrigin::User);
}

} // namespace

CommandResult engine_start_session_command(CommandContext& call) {
  // The three arguments are parsed before the job is queued, so a wrong type in the last one still
  // refuses the call with nothing started.
  VORMA_ASSIGN_OR_RETURN(auto resume_id, call.optional_arg<std::string>("resumeMeetingId"));
  VORMA_ASSIGN_OR_RETURN(auto scheduled_id, call.optional_arg<std::string>("scheduledMeetingId"));
  VORMA_ASSIGN_OR_RETURN(auto fresh, call.optional_arg<bool>("fresh"));
  AppHandle& app = call.app();
  Status done = run_blocking(app, [&app, resume_id, scheduled_id, fresh]() -> Status {
    if (!app.state()) {
      log::error(kTarget, "engine_start_session: AppState not available");
      return {};
    }
    // The order sets the priority: a resume id beats a scheduled id, which beats "fresh". An
    // explicit "fresh": false ends in the automatic start, just like no arguments.
    if (resume_id)
      resume_recording(app, *resume_id, CallLink::none(StartOrigin::User), false, 0);
    else if (scheduled_id)
      (void)start_recording_scheduled(app, *scheduled_id);
    else if (fresh.value_or(false))
      (void)start_recording_fresh(app);
    else
      (void)start_recording_adhoc(app);
    return {};
  });
  if (!done) {
    log::error(kTarget, "engine_start_session: join error: {}", done.error().message);
    // The message goes in as an argument, so braces inside it are not read as format fields.
    return fail("{}", done.error().message);
  }
  return OrderedJson(nullptr);
}

CommandResult engine_stop_session_command(CommandContext& call) {
  AppHandle& app = call.app();
  log::info(kTarget, "Stop requested: UI stop control");
  // When the import hook accepts the cancel, the command ends here and the engine's session is
  // left alone.
  if (recording_neighbours_of(app).imports->request_import_cancel(app)) return OrderedJson(nullptr);
  Status done = run_blocking(app, [&app]() -> Status {
    // With no engine registered there is nothing to stop, and the answer is still null.
    if (auto engine = app.managed<SpeechEngine>()) engine->stop_session_any(StopReason::User);
    return {};
  });
  if (!done) {
    log::error(kTarget, "engine_stop_session: join error: {}", done.error().message);
    return fail("{}", done.error().message);
  }
  return OrderedJson(nullptr);
}

StartOutcome start_recording_scheduled(AppHandle& app, std::string meeting_id) {
  return start_with(app, StartRequest::prompted(std::move(meeting_id)));
}

StartOutcome start_recording_adhoc(AppHandle& app) {
  return start_with(app, StartRequest::automatic());
}

StartOutcome start_recording_fresh(AppHandle& app) {
  return start_with(app, StartRequest::fresh());
}

} // namespace vorma::app::engine
