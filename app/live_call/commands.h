// The front end's live-call commands: the agenda of a meeting's call, and
// starting a call (with the meeting's recording) for a meeting or for a new
// "vorma call" meeting.
//
//   {"live_call_agenda", …, live_call_agenda_command},
//   {"live_call_start", …, live_call_start_command},
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/commands/command_context.h"
#include "app/engine/persistence/start_types.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::live_call {

// Arg `meetingId`. Answers the meeting's agenda in its normalised form, null
// when the meeting has no live call, and the empty agenda when the call has
// none or it cannot be read. Errors: the database's, "Task join error: {}".
CommandResult live_call_agenda_command(CommandContext& call);

// Arg `meetingId` (optional). Creates the call, records the meeting unless it
// lies more than ten minutes ahead, opens the host's page and copies the
// guests' link. Answers {"hostUrl", "guestUrl", "copied", "status"}; a meeting
// the command created for a call that did not start is deleted again.
CommandResult live_call_start_command(CommandContext& call);

// What `live_call_start` asks of the rest of the system, replaceable in tests.
struct LiveCallStartHooks {
  std::function<double()> now;
  // Starts the recording of the meeting; `manual_start` by default.
  std::function<engine::StartOutcome(AppHandle&, const std::string& meeting_id)> start_recording;
};
LiveCallStartHooks default_live_call_start_hooks();
CommandResult live_call_start(CommandContext& call, const LiveCallStartHooks& hooks);

// Deletes the meeting made for a call that did not start, on the blocking pool,
// and waits; a failure is logged, never reported.
void remove_unstarted_call_meeting(AppHandle& app, std::shared_ptr<database::DbPool> db,
                                   std::string meeting_id);

} // namespace vorma::app::live_call
