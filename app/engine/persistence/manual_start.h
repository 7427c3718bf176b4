// Every start a person makes or accepts: binds it to its meeting and call
// link, begins it when the models are ready, or parks it in the pending slot
// (its fresh row in state 'starting') until they are, reaping it after 240 s.
//
//   auto outcome = manual_start(app, StartRequest::automatic(), {}, {}, StartOrigin::User);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/engine/persistence/start_types.h"
#include "app/session/pending.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::engine {

StartOutcome manual_start(AppHandle& app, StartRequest request,
                          std::optional<std::string> detected_app,
                          std::optional<std::string> app_key, StartOrigin origin);

// Parks the start of `identity` (a fresh identity gets its 'starting' row
// first); whether it is still parked, staged or live afterwards (false when
// it could not park, or when promoting it at once dropped it).
bool create_starting_meeting(AppHandle& app, const MeetingIdentity& identity, const CallLink& link,
                             bool promote_if_ready);

// (parked, pending generation). With `promote_if_ready` and the models ready the
// start is promoted at once, and "parked" then means it is still pending,
// staged or live.
std::pair<bool, std::uint64_t> park_start(AppHandle& app, session::PendingStart start,
                                          bool only_if_idle, std::uint64_t generation,
                                          bool promote_if_ready);

// Brings a start taken out of the pending slot live, or drops and reaps it.
void promote_parked_start(AppHandle& app, session::TakenPending parked);

// `recording:pending-cleared` {"meetingId", "reaped"} after a parked start left the slot.
void emit_pending_cleared(AppHandle& app, database::DbPool& db, std::string_view meeting_id);

// The user's cancel of a parked start (command, hotkey, tray); whether one was cancelled.
bool cancel_parked_start(AppHandle& app);

// When the engine's models are ready, takes the parked start out of the slot
// (a keep-armed resume too) and brings it live, or hands a resume whose
// meeting still has post-stop work to the resume wait. Otherwise nothing.
void resume_parked_if_ready(AppHandle& app);

} // namespace vorma::app::engine
