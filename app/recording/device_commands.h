// The recording page's device commands: the microphone and the system output
// a live recording captures, chosen from the header menus, and the parked
// start the front end opens when it starts. Each choice carries the session
// generation the page saw, so a click meant for a recording that has ended or
// been replaced changes nothing.
//
//   {"recording_set_mic", ..., Sync, &recording_set_mic_command},
#pragma once

#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/commands/command_result.h"

namespace vorma::app::recording {

// Pins "device" (null: follow automatically) for the live session of
// "generation" and the current capture, and wakes the microphone follower.
// Answers whether the choice applied.
CommandResult recording_set_mic_command(CommandContext& call);

// Starts switching the captured system output to "output" (null: the saved
// output, else the system default) for the live session of "generation".
// Answers whether the switch was started; the outlook is published again
// when it ends.
CommandResult recording_set_system_output_command(CommandContext& call);

// The meeting id of the parked recording start, or null.
CommandResult get_pending_recording_meeting_command(CommandContext& call);

// Applies a changed saved output setting to a running capture (the settings
// change listener calls it): an output picked from the menu for this capture
// stays, else capture moves to the saved output. Nothing while no capture
// runs. The switch runs on the blocking pool.
void apply_saved_output_to_capture(AppHandle& app);

} // namespace vorma::app::recording
