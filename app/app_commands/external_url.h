// Opening outside links from the front end in the user's browser, mail or
// telephony program. Only a fixed list of schemes is opened, so that a link
// in a summary or a calendar description cannot start local files or other
// programs' handlers.
//
//   {"open_external_url", 35, Sync, app_commands::open_external_url_command},
#pragma once

#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::app_commands {

// True when the text before the first ":" is "http", "https", "mailto",
// "tel" or "x-apple.systempreferences", in any ASCII case.
bool external_url_allowed(std::string_view url);

// {url}: hands an allowed url, whole, to the desktop's handler for it (the
// registered opener) and answers null; the opener's error is the error.
// Anything else fails with "refusing to open <url>".
CommandResult open_external_url_command(CommandContext& call);

} // namespace vorma::app::app_commands
