// Stopping imports and learning whether one holds the engine: the user's
// cancel of the batch or of one queued file, the stop control that ends a
// running import before any recording, and a recording start that makes a
// running phone import give way and waits behind it.
//
//   if (request_import_cancel(app)) return;          // the stop was an import's
//   if (import_blocks_recording(app)) refuse_start();
//   if (import_batch_on_meeting(app)) preempt_phone_import(app, identity, link);
#pragma once

#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/commands/command_result.h"
#include "app/engine/persistence/start_types.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::session {
class SessionRegistry;
struct SessionState;
} // namespace vorma::app::session

namespace vorma::app::engine {

// Whether an import holds the active-import slot.
bool slot_holds_import(AppHandle& app);
// The meeting of the import in the active-import slot, if any.
std::optional<std::string> current_import_meeting(AppHandle& app);

// Whether a recording (live, or being started) holds the session; an import's
// own claim and an import's session do not count.
bool session_slot_busy(const session::SessionState& state);
bool session_slot_busy(session::SessionRegistry& registry);

// Whether no recording holds the session and the session is taken by the
// phone or watch import the batch is running (not yet cancelled).
bool import_batch_on_meeting(AppHandle& app);
// Whether an import, not a recording, holds the session, so that a recording
// start is refused.
bool import_blocks_recording(AppHandle& app);

// The stop control's first step: stops a running import and cancels the
// batch, answering true; answers false (and leaves queued files waiting) when
// there is no import to stop, so the caller stops the recording.
bool request_import_cancel(AppHandle& app);

// Parks the recording start of `identity` behind the batch's running phone
// import and asks that import to give way; whether the start was parked.
bool preempt_phone_import(AppHandle& app, const MeetingIdentity& identity, const CallLink& link);

// engine_cancel_import_batch: no arguments, answers null.
CommandResult engine_cancel_import_batch_command(CommandContext& call);
// engine_remove_queued_import {"id"}: answers null; an id not queued changes nothing.
CommandResult engine_remove_queued_import_command(CommandContext& call);

} // namespace vorma::app::engine
