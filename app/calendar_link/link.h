// Linking a recording to a calendar event: the recording takes the event's
// scheduled row over (leaving any earlier event first), the undo entry is
// stored and what depends on the link is refreshed.
//
//   VORMA_ASSIGN_OR_RETURN(bool undoable, link_meeting(app, recording_id, scheduled_id));
#pragma once

#include <string>

#include "app/calendar_link/meetings_calendar_switch.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::calendar_link {

// Stores the undo entry the link's outcome calls for: `Switched` (and a sync
// of the connection left), `Linked` when the recording had a title of its
// own, or none (an older entry is dropped). Whether an entry was stored.
bool stash_link_outcome(AppHandle& app, const std::string& meeting_id, const LinkOutcome& outcome);

// Links and follows up; whether an undo entry was stored.
Result<bool> link_meeting(AppHandle& app, const std::string& meeting_id,
                          const std::string& scheduled_meeting_id);

} // namespace vorma::app::calendar_link
