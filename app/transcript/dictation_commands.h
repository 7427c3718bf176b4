// The dictation history commands: the list the history view shows, deleting
// one dictation and clearing them all. A delete or a clear tells the windows
// with `db:invalidated` ["dictations"] so that open views fetch the list again.
//
//   {"db_list_dictations", ..., Async, &db_list_dictations_command},
//
// Each origin lookup goes through the `DictationOrigins` registered on the
// application handle (`app.manage<DictationOrigins>(...)`), else every
// dictation is local.
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::transcript {

// No arguments: answers the list of dictations, newest first.
CommandResult db_list_dictations_command(CommandContext& call);
// `id`: answers null; an id that no row has is not an error.
CommandResult db_delete_dictation_command(CommandContext& call);
// No arguments: answers null.
CommandResult db_clear_dictations_command(CommandContext& call);

} // namespace vorma::app::transcript
