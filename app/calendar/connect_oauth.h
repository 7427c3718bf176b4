// Connecting a Google or Microsoft calendar account: the sign-in, then either
// the reconnect of an account already connected or a new connection (tokens,
// row, provider, calendars), rolled back whole when a step fails.
//
//   {"calendar_connect_oauth", 21, CommandMode::Async, calendar_connect_oauth_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// `kind`: "google" or "microsoft". Answers the connection id.
CommandResult calendar_connect_oauth_command(CommandContext& call);

} // namespace vorma::app::calendar
