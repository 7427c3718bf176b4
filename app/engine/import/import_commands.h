// The front end's import commands: files and folders the user picked or
// dropped go into the import batch; the two pickers open the shell's dialogs.
//
//   engine_pick_import_files   -> ["/home/me/call.m4a", ...]   (empty: nothing chosen)
//   engine_pick_import_folder  -> "/home/me/Recordings" or null
//   engine_import_paths {"paths": [...]} -> null
#pragma once

#include "app/commands/command_reply.h"
#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::engine {

// `paths`: files and folders, admitted on the blocking pool; null.
CommandResult engine_import_paths_command(CommandContext& call);
// The several-files dialog "Import audio or video files" with the "Audio &
// video" filter; the chosen paths in the dialog's order, empty when cancelled
// or when the dialog failed (logged). Answers when the dialog closes.
void engine_pick_import_files_command(CommandContext& call, CommandReply reply);
// The folder dialog "Import a folder of audio or video files"; the folder, or
// null when cancelled, not a local path, or the dialog failed (logged).
// Answers when the dialog closes.
void engine_pick_import_folder_command(CommandContext& call, CommandReply reply);

} // namespace vorma::app::engine
