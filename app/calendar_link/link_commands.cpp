/*
 * Turns front-end calls into calendar link operations: a handler reads its arguments from the
 * CommandContext, hands the work to a single function and wraps the outcome as JSON. Arguments are
 * read before the app's state, library or stash is touched, so a bad argument fails before
 * anything has changed. Errors from the called functions pass through as they are, so their
 * wording is what the front end receives.
 */
#include "app/calendar_link/link_commands.h"

#include "app/calendar_link/link.h"
#include "app/calendar_link/meetings_calendar_link.h"
#include "app/calendar_link/move_link.h"
#include "app/calendar_link/stash.h"
#include "app/calendar_link/undo.h"
#include "app/calendar_link/unlink.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::calendar_link {
namespace {

// The front end's argument error for a key that does not read as an event.
Result<calendar::CalendarEventKey> event_key_arg(const CommandContext& call) {
  // A missing key fails here with the context's own message; the text below is for a value that is
  // present but does not parse.
  VORMA_ASSIGN_OR_RETURN(auto value, call.arg<Json>("eventKey"));
  auto key = calendar::calendar_event_key_from_json(value);
  if (!key)
    return fail("invalid args `eventKey` for command `{}`: {}", call.command(),
                key.error().message);
  return key;
}

} // namespace

CommandResult db_fetch_link_candidates_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto db, call.library());
  // Without a settings store the default-constructed visibility applies, so the listing does not
  // depend on settings being loaded.
  settings::CalendarVisibilitySettings visibility;
  if (state->settings) visibility = state->settings->snapshot()->calendar.visibility;
  // The lambda copies db but refers to meeting_id and visibility in this frame, so it must not
  // outlive this call.
  VORMA_ASSIGN_OR_RETURN(
      auto candidates,
      run_blocking<std::vector<LinkCandidate>>(call.app(), [db, &meeting_id, &visibility] {
        return fetch_link_candidates(*db, meeting_id, visibility.hide_without_conferencing_link,
                                     visibility.conferencing_sources);
      }));
  OrderedJson answer = OrderedJson::array();
  for (const auto& candidate : candidates)
    answer.push_back(to_json(candidate));
  return answer;
}

CommandResult calendar_link_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto scheduled_id, call.arg<std::string>("scheduledMeetingId"));
  // False is a success too: the link was made but left no undo entry, as for a recording still
  // titled "New recording".
  VORMA_ASSIGN_OR_RETURN(bool undoable, link_meeting(call.app(), meeting_id, scheduled_id));
  return OrderedJson(undoable);
}

CommandResult calendar_move_link_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto holder_id, call.arg<std::string>("holderId"));
  VORMA_ASSIGN_OR_RETURN(auto event_key, event_key_arg(call));
  VORMA_TRY(move_link(call.app(), meeting_id, holder_id, event_key));
  return OrderedJson(nullptr);
}

CommandResult calendar_unlink_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  // Quiet leaves out the undo card but not the stash entry, so calendar_undo_link_change_command
  // still works afterwards.
  VORMA_TRY(unlink_meeting(call.app(), meeting_id, /*quiet=*/true));
  return OrderedJson(nullptr);
}

CommandResult calendar_undo_link_change_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_TRY(undo_link_change(call.app(), meeting_id));
  return OrderedJson(nullptr);
}

CommandResult calendar_has_pending_undo_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  return OrderedJson(unlink_stash_of(call.app())->contains(meeting_id));
}

} // namespace vorma::app::calendar_link
