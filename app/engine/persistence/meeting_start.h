// The recording start that an action on one meeting asks for: a notification
// card's record or join action, the tray's join-and-record item and the
// calendar's "Join and record". A thin form of `manual_start`, so each of
// these binds, refuses or parks its start by the same rules.
//
//   (void)start_recording_for_meeting(app, meeting_id, StartOrigin::UserJoin);
#pragma once

#include <optional>
#include <string>

#include "app/engine/persistence/start_types.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// `manual_start` with intent Scheduled for `meeting_id`, or Auto without an
// id, no call application named, and `origin`. NotStarted while the
// application state is not registered. Blocking (database reads).
StartOutcome start_recording_for_meeting(AppHandle& app, std::optional<std::string> meeting_id,
                                         StartOrigin origin);

} // namespace vorma::app::engine
