// The front end's action point commands: create, change, delete and list the
// action points of a meeting. Changes announce themselves with
// `db:invalidated` ["actionPoints"] after they succeed.
//
//   {"db_create_action_point", 17, Async, &db_create_action_point_command},
//   {"db_list_action_points_for_meeting", 17, Async, &db_list_action_points_for_meeting_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::content {

// `meetingId`, `description`, `assigneeSpeakerId` (or null): the user's own
// point; answers it as stored. Failures: the store's text, "Action point
// disappeared after insert", "Task join error: {}".
CommandResult db_create_action_point_command(CommandContext& call);
// `id`, and optional `description`, `status`, `assigneeSpeakerId`,
// `clearAssignee`: answers the point as stored.
CommandResult db_update_action_point_command(CommandContext& call);
// `id`: answers null.
CommandResult db_delete_action_point_command(CommandContext& call);
// `meetingId`: answers the points listed under the meeting; emits nothing.
CommandResult db_list_action_points_for_meeting_command(CommandContext& call);

} // namespace vorma::app::content
