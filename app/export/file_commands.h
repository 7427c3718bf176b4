// The commands around a saved export: show it in the file manager or open it
// (only a path saved in the last 60 seconds), pick a folder, run one action by
// hand, and a meeting's action points as Markdown.
#pragma once

#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/commands/command_reply.h"
#include "app/frame/app_handle.h"

namespace vorma::app::exports {

// The native folder picker, no title, no starting folder; `reply` answers
// when it closes: the chosen folder, null when cancelled or not a local path
// (a failed picker is logged and answers null).
void pick_directory(AppHandle& app, CommandReply reply);

// Whether a saved export can be shown or opened here: there is an opener and
// a desktop for it to show on (none in a session without a display).
bool can_show_exports(AppHandle& app);

CommandResult export_reveal_file_command(CommandContext& call);
CommandResult export_open_file_command(CommandContext& call);
void export_pick_directory_command(CommandContext& call, CommandReply reply);
CommandResult export_run_action_command(CommandContext& call);
CommandResult export_action_points_markdown_command(CommandContext& call);

} // namespace vorma::app::exports
