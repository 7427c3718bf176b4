/*
 * Links a recording to an event's scheduled row and then tells the rest of the app. `link_meeting`
 * runs the database switch first and returns its error before any follow-up happens. The outcome
 * then decides, in `stash_link_outcome`, which undo entry is kept, and that answer is what the
 * caller gets back. The invalidation and refreshes come last, once the new link is in the
 * database.
 */
#include "app/calendar_link/link.h"

#include "app/calendar_link/refresh.h"
#include "app/calendar_link/stash.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/effective_vocabulary.h"

namespace vorma::app::calendar_link {

bool stash_link_outcome(AppHandle& app, const std::string& meeting_id, const LinkOutcome& outcome) {
  auto stash = unlink_stash_of(app);
  if (const auto* relinked = std::get_if<link_outcome::Relinked>(&outcome)) {
    spawn_connection_sync(app, relinked->previous_connection_id);
    stash->put(meeting_id, Switched{relinked->previous, relinked->new_key, relinked->new_title});
    return true;
  }
  const auto& linked = std::get<link_outcome::Linked>(outcome);
  if (!linked.previous_title) {
    stash->discard(meeting_id);
    return false;
  }
  stash->put(meeting_id, Linked{*linked.previous_title, linked.new_key, linked.new_title});
  return true;
}

Result<bool> link_meeting(AppHandle& app, const std::string& meeting_id,
                          const std::string& scheduled_meeting_id) {
  auto state = app.state();
  if (!state || !state->db) return fail("The library database is not open");
  auto db = state->db;
  // The ids are captured by reference, which holds only because this call waits for the job's
  // outcome before going on.
  VORMA_ASSIGN_OR_RETURN(auto outcome,
                         run_blocking<LinkOutcome>(app, [db, &meeting_id, &scheduled_meeting_id] {
                           return switch_calendar_link_db(*db, meeting_id, scheduled_meeting_id);
                         }));
  database::emit_meeting_gone(app, scheduled_meeting_id);
  const bool undoable = stash_link_outcome(app, meeting_id, outcome);
  database::emit_db_invalidated(app, kLinkChangeDomains);
  refresh_live_roster_for_meeting(app, meeting_id);
  speaker::schedule_vocabulary_refresh_for_meeting(app, meeting_id);
  refresh_meeting_assistant(app, meeting_id);
  return undoable;
}

} // namespace vorma::app::calendar_link
