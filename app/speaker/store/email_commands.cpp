#include "app/speaker/store/email_commands.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

CommandResult db_bind_speaker_email_command(CommandContext& call) { return {}; }

CommandResult db_unbind_speaker_email_command(CommandContext& call) { return {}; }

CommandResult db_get_speaker_emails_command(CommandContext& call) { return {}; }

CommandResult db_list_contact_emails_command(CommandContext& call) { return {}; }

} // namespace vorma::app::speaker::store
