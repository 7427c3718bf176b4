/*
 * Writes one meeting's document into the configured export folder, then places copies of its audio
 * and screenshots beside it. The action is checked first, then the export folder turn is taken,
 * and only then is the document composed, named and written. The copies come last, because they
 * reuse the directory, subfolders and stem gathered in WrittenDocument. A failure up to and
 * including the document write goes back to the caller, while a failed copy is only logged, so
 * success means that the Markdown file was written, not that the copies were.
 */
#include "app/export/actions/folder_action.h"

#include <string>
#include <variant>
#include <vector>

#include "app/export/actions/folder_lock.h"
#include "app/export/filename.h"
#include "app/export/files.h"
#include "app/export/sidecars.h"
#include "app/export/subfolder.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::exports {
namespace {

constexpr std::string_view kTarget = "vorma_app::export::actions::folder";

// Where the document went, for the copies placed beside it.
struct WrittenDocument {
  std::string directory;
  std::vector<std::string> folders;
  // Carries no extension: the document adds ".md" to it, and the copies build their own names on
  // it.
  std::string stem;
};

void copy_audio_beside(AppHandle& app, const AppState& state, std::string_view meeting_id,
                       const WrittenDocument& written) {
  // Both become parts of file names below the export folder.
  Status names = validate_name_segment("meeting ID", meeting_id);
  // Checked only when the meeting ID passed, so the log names the first bad part.
  if (names) names = validate_name_segment("filename", written.stem);
  if (!names) {
    log::error(kTarget, "[action] Failed to copy audio: {}", names.error().message);
    return;
  }
  // The lambda borrows `written`, which outlives the call because the result is read right after
  // it; the audio root and the ID are copied in.
  auto copied = run_blocking<std::vector<std::string>>(
      app, [&written, audio_root = state.audio_dir, id = std::string(meeting_id)] {
        return copy_audio(written.directory, written.folders, audio_root, id, written.stem);
      });
  if (!copied) log::error(kTarget, "[action] Failed to copy audio: {}", copied.error().message);
}

void copy_screenshots_beside(AppHandle& app, const AppState& state,
                             const std::vector<screenshot::Screenshot>& screenshots,
                             const WrittenDocument& written) {
  // Stale numbered copies of an earlier export go, so the folder matches the document.
  auto copied = copy_screenshots(app, written.directory, written.folders, screenshots,
                                 state.media_dir, written.stem, /*keep_stale_copies=*/false);
  if (!copied)
    log::error(kTarget, "[action] Failed to copy screenshots: {}", copied.error().message);
}

} // namespace

Status run_folder_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                         std::string_view meeting_id, const ResolvedAction& action) {
  const auto* destination = std::get_if<settings::FolderDestination>(&action.destination);
  // Only the presence of a directory is tested, so an empty string gets past this check.
  if (destination == nullptr || !destination->directory) return fail("no folder configured");
  const auto* tmpl = std::get_if<settings::DocumentTemplate>(&action.payload);
  if (tmpl == nullptr) return fail("a JSON payload can't be written to a folder");

  // Held to the end: no other folder action or rename touches export folders meanwhile.
  const ExportFolderLock::Turn turn = export_folder_lock(app).acquire();

  // With screenshots the document links their copies by the file's stem, so
  // the stem is worked out while composing.
  const FileNaming naming =
      destination->screenshots ? FileNaming::rule(action.filename_rule) : FileNaming::none();
  VORMA_ASSIGN_OR_RETURN(ComposedDocument composed,
                         compose_meeting_document(app, meeting_id, *tmpl, naming, std::move(pool)));
  const meetings::Meeting& meeting = composed.source.meeting;

  WrittenDocument written;
  written.directory = *destination->directory;
  // A stem worked out while composing wins, because the document's screenshot links already use
  // it. Otherwise the same filename rule is applied here to the title and start time.
  written.stem = composed.source.file_stem.value_or(
      suggested_filename(action.filename_rule, meeting.title, meeting.started_at));
  VORMA_ASSIGN_OR_RETURN(written.folders,
                         resolve_subfolder(destination->subfolder_template, meeting.started_at));

  // The document is written before any copy is tried, so a failure here returns without touching
  // the sidecars.
  VORMA_ASSIGN_OR_RETURN(std::string path,
                         write_export_file(app, written.directory, written.folders,
                                           written.stem + ".md", composed.markdown));
  log::info(kTarget, "[action] Exported meeting to: {}", path);

  const std::shared_ptr<AppState> state = app.state();
  // The document is on disk by now, so a missing state costs only the copies and the action still
  // succeeds.
  if (!state) {
    log::warn(kTarget, "[action] AppState unavailable for sidecar copy");
    return {};
  }
  if (destination->audio) copy_audio_beside(app, *state, meeting_id, written);
  if (destination->screenshots)
    copy_screenshots_beside(app, *state, composed.source.screenshots, written);
  return {};
}

} // namespace vorma::app::exports
