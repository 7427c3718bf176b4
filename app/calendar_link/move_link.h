// Moving a calendar event from the recording that holds it to another
// recording: the move, its undo entry for the receiving meeting (the
// holder's entry ends), and the refreshes of both meetings.
//
//   VORMA_TRY(move_link(app, receiving_id, holder_id, key_the_user_saw));
#pragma once

#include <string>

#include "app/calendar/meeting_link_state.h"
#include "app/calendar_link/meetings_calendar_move.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::calendar_link {

// The follow-ups of a successful move.
void finish_move(AppHandle& app, const std::string& meeting_id, const MoveOutcome& outcome);

Status move_link(AppHandle& app, const std::string& meeting_id, const std::string& holder_id,
                 const calendar::CalendarEventKey& event_key);

} // namespace vorma::app::calendar_link
