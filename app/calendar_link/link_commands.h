// The front end's calendar link commands: the candidates a recording could be
// bound to, link, move, unlink, undo and whether an undo is pending.
//
//   {"calendar_link_meeting", 22, CommandMode::Async, calendar_link_meeting_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::calendar_link {

// `meetingId`: up to five candidates, nearest the meeting's start first.
CommandResult db_fetch_link_candidates_command(CommandContext& call);
// `meetingId`, `scheduledMeetingId`: whether an undo entry was stored.
CommandResult calendar_link_meeting_command(CommandContext& call);
// `meetingId` (receives the event), `holderId`, `eventKey`: null.
CommandResult calendar_move_link_command(CommandContext& call);
// `meetingId`: null; the front end offers the undo itself.
CommandResult calendar_unlink_meeting_command(CommandContext& call);
// `meetingId`: null.
CommandResult calendar_undo_link_change_command(CommandContext& call);
// `meetingId`: whether an undo entry is held; nothing is taken.
CommandResult calendar_has_pending_undo_command(CommandContext& call);

} // namespace vorma::app::calendar_link
