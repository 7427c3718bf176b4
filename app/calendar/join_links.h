// A meeting's call link put to use: read from the library, copied to the
// clipboard, or opened with the desktop's handler for web addresses (only an
// absolute http or https address is ever handed over), and the "Join and
// record" action that starts the meeting's recording and opens its call.
//
//   {"calendar_copy_join_link", 22, CommandMode::Async, calendar_copy_join_link_command},
//   if (auto opened = open_join_link(app, meeting_id); !opened) log::warn(...);   // the tray
#pragma once

#include <string>
#include <string_view>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "vorma-core/error.h"

namespace vorma::app::calendar {

// The meeting's join URL as stored. Failures: "App state unavailable" before
// start-up registered the state, the database's text, "join-url lookup task
// panicked: {}", and "Meeting has no join URL" (also for an unknown id).
// Blocks on the blocking pool.
Result<std::string> load_join_url(AppHandle& app, std::string_view meeting_id);

// Puts the join URL on the clipboard as plain text. Failures: those of
// `load_join_url`, the clipboard's text, and "The clipboard is not available:
// this session has no display." when the application has no clipboard.
Status copy_join_link(AppHandle& app, std::string_view meeting_id);

// Whether `url` parses as an absolute http or https address with a host.
bool is_web_address(std::string_view url);

// Opens the join URL with the desktop's handler. Failures: those of
// `load_join_url`, "Failed to open join URL: not an http or https address"
// for any other link, and "Failed to open join URL: {}" with the opener's text.
Status open_join_link(AppHandle& app, std::string_view meeting_id);

// `meetingId`: null, or the copy's error text.
CommandResult calendar_copy_join_link_command(CommandContext& call);
// `meetingId`: asks for the meeting's recording (whatever recording control
// decides about it), then opens its call; null, or the open's error text.
CommandResult calendar_join_and_record_command(CommandContext& call);

} // namespace vorma::app::calendar
