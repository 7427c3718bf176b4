// The sync commands of the front end: each decodes its arguments, runs one
// operation of the application's sync service (on the blocking pool, but
// `sync_available` and `sync_cancel_pairing`, which answer at once) and
// rejects a failure with the sentence `translate_sync_error` gives.
//
//   {"sync_join", 34, Async, sync::sync_join_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::sync {

// The status view.
CommandResult sync_status_command(CommandContext& call);
// null once the notices are cleared.
CommandResult sync_notices_seen_command(CommandContext& call);
// true: this build has sync.
CommandResult sync_available_command(CommandContext& call);
// null whatever the pairing's phase.
CommandResult sync_cancel_pairing_command(CommandContext& call);
CommandResult sync_confirm_pairing_command(CommandContext& call);
// `label`, `code`, `deviceName`: null once the pairing started.
CommandResult sync_join_command(CommandContext& call);
// `deviceName`: "started".
CommandResult sync_turn_on_command(CommandContext& call);
// `deviceName`: null.
CommandResult sync_enable_command(CommandContext& call);
// {"label", "code", "expiresAt"} once the offer is made.
CommandResult sync_start_pairing_command(CommandContext& call);
// {"qrSvg", "payload", "expiresAt"}.
CommandResult sync_start_phone_pairing_command(CommandContext& call);
// `id`: null once the device is out of the group.
CommandResult sync_remove_device_command(CommandContext& call);
CommandResult sync_reset_command(CommandContext& call);
CommandResult sync_leave_command(CommandContext& call);
// `meetingId`: null.
CommandResult sync_resend_meeting_command(CommandContext& call);

} // namespace vorma::app::sync
