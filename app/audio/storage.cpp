/*
 * Answers questions about one meeting's audio folder, deletes it and opens it, working from what
 * is on disk at that moment. The plain functions first turn the id into a path through
 * meeting_audio_folder, and an empty result ends them before they look at the disk. The commands
 * read meetingId and the app state first, then hand copies of both values to a blocking job that
 * calls those same plain functions.
 */
#include "app/audio/storage.h"

#include <memory>
#include <string>
#include <system_error>

#include "app/audio/meeting_folder.h"
#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "platform/shell/opener.h"

namespace vorma::app::audio {
namespace fs = std::filesystem;

bool meeting_has_audio(const fs::path& audio_dir, std::string_view meeting_id) {
  const auto folder = meeting_audio_folder(audio_dir, meeting_id);
  if (!folder) return false;
  // The error_code overload does not throw, so a folder that cannot be examined reads as having no
  // audio.
  std::error_code ec;
  if (!fs::is_directory(*folder, ec)) return false;
  if (find_legacy_audio(*folder) || has_raw_capture_files(*folder)) return true;
  return path_present(*folder / kManifestFile);
}

bool meeting_audio_is_processing(const fs::path& audio_dir, std::string_view meeting_id) {
  const auto folder = meeting_audio_folder(audio_dir, meeting_id);
  return folder && has_raw_capture_files(*folder);
}

Status delete_meeting_audio(const fs::path& audio_dir, std::string_view meeting_id) {
  const auto folder = meeting_audio_folder(audio_dir, meeting_id);
  if (!folder) return fail("Refusing to delete audio for unsafe id {}", meeting_id);
  std::error_code ec;
  fs::remove_all(*folder, ec);
  // A folder that is already gone is not a failure, so deleting twice succeeds both times.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail("Failed to delete audio dir {}: {}", folder->string(), ec.message());
  return {};
}

namespace {

// The meeting's question about its folder, answered on the blocking pool.
CommandResult answer_about_folder(CommandContext& call,
                                  bool (*question)(const fs::path&, std::string_view)) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  // The job captures its own copies of the path and the id and does not reach back into the
  // command context.
  return run_blocking_job<CommandResult>(
      call.app(), [audio = state->audio_dir, meeting, question]() -> CommandResult {
        return OrderedJson(question(audio, meeting));
      });
}

} // namespace

CommandResult audio_has_audio_command(CommandContext& call) {
  return answer_about_folder(call, meeting_has_audio);
}

CommandResult audio_is_processing_command(CommandContext& call) {
  return answer_about_folder(call, meeting_audio_is_processing);
}

CommandResult audio_delete_audio_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  // A failed delete returns from here, so audio:deleted goes out only after the delete succeeded.
  VORMA_TRY(run_blocking(call.app(), [audio = state->audio_dir, meeting]() -> Status {
    return delete_meeting_audio(audio, meeting);
  }));
  (void)database::emit_to_windows(call.app(), "audio:deleted", OrderedJson(meeting));
  return OrderedJson(nullptr);
}

CommandResult audio_open_folder_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  // The shared pointer keeps the opener alive while the job runs; it may be null, which the job
  // checks.
  std::shared_ptr<shell::Opener> opener = call.app().managed<shell::Opener>();
  return run_blocking_job<CommandResult>(
      call.app(), [audio = state->audio_dir, meeting, opener]() -> CommandResult {
        // This check also covers the dereference below: an id without a valid folder path has no
        // audio, so it returns here.
        if (!meeting_has_audio(audio, meeting))
          return fail("No audio files for meeting {}", meeting);
        if (!opener) return fail("Failed to open folder: no file browser is available");
        if (auto shown = opener->reveal_folder(*meeting_audio_folder(audio, meeting)); !shown)
          return fail("Failed to open folder: {}", shown.error().message);
        return OrderedJson(nullptr);
      });
}

} // namespace vorma::app::audio
