// The front end's tag commands: making, renaming and deleting tags, listing
// them (with usage), and putting them on meetings and taking them off.
// Changes announce themselves with `db:invalidated` after they succeed.
//
//   {"db_create_tag", 17, Async, &db_create_tag_command},
//   {"db_list_tags_for_meetings", 17, Async, &db_list_tags_for_meetings_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::content {

// `name`: answers the new or existing `Tag`; emits ["tags"].
CommandResult db_create_tag_command(CommandContext& call);
// `tagId`, `name`: answers the renamed tag or the one it was folded into;
// emits ["meetings", "upcoming", "tags"].
CommandResult db_rename_tag_command(CommandContext& call);
// `tagId`: answers null; emits ["meetings", "upcoming", "tags"].
CommandResult db_delete_tag_command(CommandContext& call);
// No arguments: answers the tags by name.
CommandResult db_list_tags_command(CommandContext& call);
// No arguments: answers the tags by name, each with "meetingCount".
CommandResult db_list_tags_with_usage_command(CommandContext& call);
// `meetingId`: answers the meeting's tags by name.
CommandResult db_list_meeting_tags_command(CommandContext& call);
// `meetingIds`: answers {meeting id: [tags]} for the meetings that carry any.
CommandResult db_list_tags_for_meetings_command(CommandContext& call);
// `meetingId`, `tagId`: answers null; emits ["meetings", "upcoming", "tags"].
CommandResult db_add_meeting_tag_command(CommandContext& call);
// `meetingId`, `tagId`: answers null; emits ["meetings", "upcoming", "tags"].
CommandResult db_remove_meeting_tag_command(CommandContext& call);

} // namespace vorma::app::content
