#include "app/speaker/store/speaker_group_commands.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

CommandResult db_list_speaker_groups_command(CommandContext& call) { return {}; }

CommandResult db_create_speaker_group_command(CommandContext& call) { return {}; }

CommandResult db_rename_speaker_group_command(CommandContext& call) { return {}; }

CommandResult db_delete_speaker_group_command(CommandContext& call) { return {}; }

CommandResult db_add_speaker_to_group_command(CommandContext& call) { return {}; }

CommandResult db_remove_speaker_from_group_command(CommandContext& call) { return {}; }

CommandResult db_list_group_vocab_terms_command(CommandContext& call) { return {}; }

CommandResult db_set_group_vocab_terms_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker::store
