/*
 * Removes or sets aside one staged file, reporting failures to the log instead of to the caller.
 */
#include "app/sync/engine/applier/staged_files.h"

#include <system_error>

#include "vorma-core/log.h"

namespace vorma::app::sync {

namespace {
constexpr std::string_view kTarget = "vorma_app::sync::applier";
}

void remove_staged_file(const std::filesystem::path& path) {
  // The error_code overload keeps a failed removal from throwing.
  std::error_code failed;
  std::filesystem::remove(path, failed);
  if (failed && failed != std::errc::no_such_file_or_directory)
    log::warn(kTarget, "sync: incoming_remove_failed file={} err={}", path.string(),
              failed.message());
}

void keep_staged_file(const std::filesystem::path& path) {
  std::error_code failed;
  if (!std::filesystem::exists(path, failed)) return;
  // Two steps up from the file: sync/incoming/a.bin ends up as sync/kept/a.bin.
  const std::filesystem::path kept_dir = path.parent_path().parent_path() / "kept";
  std::filesystem::create_directories(kept_dir, failed);
  const std::filesystem::path kept = kept_dir / path.filename();
  // Both steps share one error code, so a folder that can't be created skips the move and is
  // reported below.
  if (!failed) std::filesystem::rename(path, kept, failed);
  if (failed) {
    log::warn(kTarget, "sync: recording_keep_failed file={} err={}", path.string(),
              failed.message());
    return;
  }
  log::warn(kTarget, "sync: recording_kept file={}", kept.string());
}

} // namespace vorma::app::sync
