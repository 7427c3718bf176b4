#include "app/speaker/user_commands.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

OrderedJson serialize_speaker(const store::Speaker& speaker) { return {}; }

Result<std::string> validate_speaker_label(std::string_view label) { return fail("not built yet"); }

CommandResult db_get_user_speaker_command(CommandContext& call) { return {}; }

CommandResult db_upsert_user_speaker_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker
