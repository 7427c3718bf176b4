// The front end's speaker-group commands: each runs one store operation on
// the blocking pool, then invalidates what changed and, when the active
// group terms of a recording may have changed, refreshes its vocabulary.
//
//   {"db_create_speaker_group", ..., Async, &db_create_speaker_group_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::store {

CommandResult db_list_speaker_groups_command(CommandContext& call);
// `name`, `speakerId` (optional).
CommandResult db_create_speaker_group_command(CommandContext& call);
// `groupId`, `name`.
CommandResult db_rename_speaker_group_command(CommandContext& call);
// `groupId`.
CommandResult db_delete_speaker_group_command(CommandContext& call);
// `groupId`, `speakerId`.
CommandResult db_add_speaker_to_group_command(CommandContext& call);
// `groupId`, `speakerId`.
CommandResult db_remove_speaker_from_group_command(CommandContext& call);
// `groupId`.
CommandResult db_list_group_vocab_terms_command(CommandContext& call);
// `groupId`, `terms`.
CommandResult db_set_group_vocab_terms_command(CommandContext& call);

} // namespace vorma::app::speaker::store
