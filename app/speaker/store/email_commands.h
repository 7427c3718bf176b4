// The front end's e-mail binding commands; none of them emits an event (the
// page refreshes its own lists).
//
//   {"db_bind_speaker_email", ..., Async, &db_bind_speaker_email_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::store {

// `speakerId`, `email`, `suggestedLabel` (optional), `forceMove`: without
// `forceMove` an address held by another speaker answers "moved" unwritten.
CommandResult db_bind_speaker_email_command(CommandContext& call);
// `email`.
CommandResult db_unbind_speaker_email_command(CommandContext& call);
// `speakerId`.
CommandResult db_get_speaker_emails_command(CommandContext& call);
CommandResult db_list_contact_emails_command(CommandContext& call);

} // namespace vorma::app::speaker::store
