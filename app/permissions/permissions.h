// The permission page of the settings and onboarding screens. This desktop
// asks for no permission before a program uses the microphone, the sound
// server's monitor or the screen: the requests succeed at once and the
// statuses are those the state was built with ("unmanaged", "unmanaged",
// "authorized"). The settings buttons open the desktop settings' microphone
// privacy page where it has one (GNOME); elsewhere they fail with a sentence
// for the user that names what was asked for, and the failure is logged.
//
//   {"permissions_get_engine_status", 35, Sync,
//   permissions::permissions_get_engine_status_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::permissions {

// {microphone, systemAudio, accessibility: "authorized", screenRecording}.
OrderedJson permission_status_report(const AppState& state);

// Need the state; true.
CommandResult permissions_request_mic_access_command(CommandContext& call);
CommandResult permissions_request_system_audio_access_command(CommandContext& call);
// Null. Both open the desktop settings' microphone privacy page (or its sound
// page); where there is none they fail with "This desktop has no settings page
// for the microphone." ("for system audio."), and a failure to start the
// settings program with its own reason; either is logged as an error.
CommandResult permissions_open_mic_settings_command(CommandContext& call);
CommandResult permissions_open_system_audio_settings_command(CommandContext& call);
// Null, with a warning that there is no such page.
CommandResult permissions_open_screen_recording_settings_command(CommandContext& call);
// Need the state; the status report. A recheck probes nothing again.
CommandResult permissions_get_engine_status_command(CommandContext& call);
CommandResult permissions_recheck_command(CommandContext& call);

} // namespace vorma::app::permissions
