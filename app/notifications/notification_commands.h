// The card pages' and the settings screen's notification commands: a held
// card's JSON, the assignment of a slot, and the preview card.
//
//   {"notification_get_data", 35, Sync, notifications::notification_get_data_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::notifications {

// `id`: the card as its page fetches it, or null when no such card is up.
CommandResult notification_get_data_command(CommandContext& call);
// `slot`: the assignment of the card holding it, or null when it is free.
CommandResult notification_slot_assignment_command(CommandContext& call);
// Shows the test card while notifications are enabled; always null.
CommandResult notification_show_test_command(CommandContext& call);

} // namespace vorma::app::notifications
