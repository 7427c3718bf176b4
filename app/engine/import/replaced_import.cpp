#include "app/engine/import/replaced_import.h"

#include <string>
#include <vector>

#include "app/audio/storage.h"
#include "app/engine/import/interrupted_imports.h"
#include "app/meetings/meeting_delete.h"
#include "app/meetings/meeting_reads.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import::recovery";

// A row that could not go stays the failed import it was, with the note it had.
void restore_note(database::DbPool& pool, const FailedImport& failed) {
  const auto restored = failed.path.empty() ? forget_import_source(pool, failed.meeting_id)
                                            : remember_import_source(pool, failed.meeting_id,
                                                                     failed.path, failed.was_rerun);
  if (!restored) log::warn(kTarget, "import: {}", restored.error().message);
}

// Once the row is gone: the folder, and only then the mark. A folder that
// stays keeps its mark, so that a later start removes it.
bool remove_folder_then_mark(database::DbPool& pool, const std::filesystem::path& audio_dir,
                             std::string_view meeting_id) {
  if (auto removed = audio::delete_meeting_audio(audio_dir, meeting_id); !removed) {
    log::warn(kTarget, "import: remove the replaced import's audio dir: {}",
              removed.error().message);
    return false;
  }
  // A mark left over names a folder that is gone: the next start ends it.
  if (auto forgotten = forget_import_source(pool, meeting_id); !forgotten)
    log::warn(kTarget, "import: {}", forgotten.error().message);
  return true;
}

// A drop the previous run began; true once it has ended.
bool finish_drop(database::DbPool& pool, const std::filesystem::path& audio_dir,
                 const std::string& meeting_id) {
  auto failed = read_failed_import(pool, meeting_id);
  if (!failed) {
    log::warn(kTarget, "import: {}", failed.error().message);
    return false;
  }
  if (*failed) {
    if (auto deleted = meetings::delete_meeting(pool, meeting_id); !deleted) {
      log::warn(kTarget, "import: drop the replaced import {}: {}", meeting_id,
                deleted.error().message);
      return false;
    }
  } else {
    auto row = meetings::fetch_meeting(pool, meeting_id);
    if (!row) {
      log::warn(kTarget, "import: {}", row.error().message);
      return false;
    }
    if (*row) {
      // Whatever the row has become, it and its folder are no replaced import's.
      log::warn(kTarget, "import: {} is no longer a failed import — its drop is given up",
                meeting_id);
      if (auto forgotten = forget_import_source(pool, meeting_id); !forgotten)
        log::warn(kTarget, "import: {}", forgotten.error().message);
      return false;
    }
  }
  if (!remove_folder_then_mark(pool, audio_dir, meeting_id)) return false;
  log::info(kTarget, "import: the drop of replaced import {} finished", meeting_id);
  return true;
}

// A rerun that did not finish, held import `held` still waiting on it: the
// rerun's note becomes a mark of its drop before its row goes, and the held
// import is given back only after, so a kill at any step leaves either the
// hold (the next start settles it again) or the mark (it ends the drop).
bool drop_cut_short_rerun(database::DbPool& pool, const std::filesystem::path& audio_dir,
                          const FailedImport& held) {
  const std::string& rerun_id = held.held_by;
  if (auto marked = mark_import_dropped(pool, rerun_id, held.path); !marked) {
    log::warn(kTarget, "import: {}", marked.error().message);
    return false;
  }
  if (auto deleted = meetings::delete_meeting(pool, rerun_id); !deleted) {
    log::warn(kTarget, "import: drop the cut-short rerun {}: {}", rerun_id,
              deleted.error().message);
    return false;
  }
  if (auto released = release_held_import(pool, held.meeting_id, rerun_id); !released) {
    log::warn(kTarget, "import: {}", released.error().message);
    return false;
  }
  log::warn(kTarget,
            "import: the rerun {} of import {} was cut short — the first run is kept for a retry",
            rerun_id, held.meeting_id);
  (void)remove_folder_then_mark(pool, audio_dir, rerun_id);
  return true;
}

// An import held by a rerun of the previous run: its rerun either ended (it
// replaces the import) or not (it goes, and the import stays).
void settle_held_import(database::DbPool& pool, const std::filesystem::path& audio_dir,
                        const FailedImport& held) {
  auto rerun = meetings::fetch_meeting(pool, held.held_by);
  if (!rerun) {
    log::warn(kTarget, "import: {}", rerun.error().message);
    return;
  }
  if (*rerun && (*rerun)->state == "ended") {
    if (auto dropped = drop_replaced_import(pool, audio_dir, held.meeting_id); !dropped)
      log::warn(kTarget, "import: drop the replaced import {}: {}", held.meeting_id,
                dropped.error().message);
    return;
  }
  if (!*rerun || (*rerun)->source == "imported") {
    (void)drop_cut_short_rerun(pool, audio_dir, held);
    return;
  }
  // The id names a row that is no import: it is no rerun's to drop.
  if (auto released = release_held_import(pool, held.meeting_id, held.held_by); !released)
    log::warn(kTarget, "import: {}", released.error().message);
}

} // namespace

Result<bool> drop_replaced_import(database::DbPool& pool, const std::filesystem::path& audio_dir,
                                  std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto failed, read_failed_import(pool, meeting_id));
  if (!failed) return false;
  VORMA_TRY(mark_import_dropped(pool, meeting_id, failed->path));
  if (auto deleted = meetings::delete_meeting(pool, meeting_id); !deleted) {
    restore_note(pool, *failed);
    return std::unexpected(std::move(deleted.error()));
  }
  (void)remove_folder_then_mark(pool, audio_dir, meeting_id);
  return true;
}

Result<std::size_t> finish_dropped_imports(database::DbPool& pool,
                                           const std::filesystem::path& audio_dir) {
  VORMA_ASSIGN_OR_RETURN(auto failed, read_failed_imports(pool));
  for (const auto& row : failed)
    if (!row.held_by.empty()) settle_held_import(pool, audio_dir, row);
  VORMA_ASSIGN_OR_RETURN(auto marked, read_dropped_imports(pool));
  std::size_t finished = 0;
  for (const auto& meeting_id : marked)
    if (finish_drop(pool, audio_dir, meeting_id)) ++finished;
  return finished;
}

} // namespace vorma::app::engine
