// What the user sees and does with a meeting's audio folder: whether it holds
// audio, whether it is still being processed, deleting it (the transcript
// stays) and showing it in the file browser. Nothing here touches the database.
//
//   if (meeting_has_audio(state.audio_dir, id)) show_player();
//   if (auto deleted = delete_meeting_audio(state.audio_dir, id); !deleted) return deleted;
#pragma once

#include <filesystem>
#include <string_view>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::audio {

// Whether the meeting's folder holds an unnumbered recording, raw capture
// files or a segment manifest (its contents not read). False for a missing or
// unreadable folder and for an id that is not a lowercase UUID v4.
bool meeting_has_audio(const std::filesystem::path& audio_dir, std::string_view meeting_id);

// Whether the meeting's folder still holds "mic.raw" or "system.raw"; false
// for a missing folder and for an id that is not a lowercase UUID v4.
bool meeting_audio_is_processing(const std::filesystem::path& audio_dir,
                                 std::string_view meeting_id);

// Deletes the meeting's folder with everything in it; a folder that does not
// exist counts as deleted. Errors: "Refusing to delete audio for unsafe id
// {id}" (nothing touched), "Failed to delete audio dir {path}: {cause}".
Status delete_meeting_audio(const std::filesystem::path& audio_dir, std::string_view meeting_id);

// `meetingId`: a JSON boolean, `meeting_has_audio`.
CommandResult audio_has_audio_command(CommandContext& call);
// `meetingId`: a JSON boolean, `meeting_audio_is_processing`.
CommandResult audio_is_processing_command(CommandContext& call);
// `meetingId`: null once the folder is gone, then `audio:deleted` with the id
// (a JSON string); the delete's error as it stands otherwise, with no event.
CommandResult audio_delete_audio_command(CommandContext& call);
// `meetingId`: null once the file browser was started on the meeting's
// folder. Errors: "No audio files for meeting {id}", "Failed to open folder: {cause}".
CommandResult audio_open_folder_command(CommandContext& call);

} // namespace vorma::app::audio
