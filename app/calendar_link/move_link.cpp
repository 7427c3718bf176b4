/*
 * Carries out a move in two stages: the database change runs through run_blocking, and its
 * follow-ups run only if that succeeded. A closed library or a failed move returns early, leaving
 * the undo stash and both meetings' live state untouched.
 */
#include "app/calendar_link/move_link.h"

#include "app/calendar_link/refresh.h"
#include "app/calendar_link/stash.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/effective_vocabulary.h"

namespace vorma::app::calendar_link {

void finish_move(AppHandle& app, const std::string& meeting_id, const MoveOutcome& outcome) {
  const std::string& holder_id = outcome.holder_id;
  // The receiving meeting's own event, if it had one, is upcoming again.
  if (const auto* replaced = std::get_if<UnlinkOutcome>(&outcome.receiving_previous))
    spawn_connection_sync(app, replaced->binding.calendar_connection_id);
  // The holder's older undo entry describes a link that the move has ended, so it is dropped. The
  // new entry is filed under the receiving meeting.
  auto stash = unlink_stash_of(app);
  stash->discard(holder_id);
  stash->put(meeting_id, Moved{outcome});
  database::emit_db_invalidated(app, kLinkChangeDomains);
  withdraw_proposals_if_active(app, meeting_id);
  withdraw_proposals_if_active(app, holder_id);
  speaker::schedule_vocabulary_refresh_for_meeting(app, meeting_id);
  speaker::schedule_vocabulary_refresh_for_meeting(app, holder_id);
  refresh_meeting_assistant(app, meeting_id);
}

Status move_link(AppHandle& app, const std::string& meeting_id, const std::string& holder_id,
                 const calendar::CalendarEventKey& event_key) {
  auto state = app.state();
  if (!state || !state->db) return fail("The library database is not open");
  auto db = state->db;
  // The ids and the key are captured by reference, which relies on run_blocking finishing the work
  // before it returns.
  VORMA_ASSIGN_OR_RETURN(auto outcome,
                         run_blocking<MoveOutcome>(app, [db, &meeting_id, &holder_id, &event_key] {
                           return move_calendar_link_db(*db, meeting_id, holder_id, event_key);
                         }));
  finish_move(app, meeting_id, outcome);
  return {};
}

} // namespace vorma::app::calendar_link
