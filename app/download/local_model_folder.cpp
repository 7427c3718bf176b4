/*
 * Renames an older model folder to the current name so that its file can be kept. The current name
 * is checked first, then the older names in order, and the first folder with the file settles the
 * result.
 */
#include "app/download/local_model_folder.h"

#include <system_error>

#include "vorma-core/log.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "vorma_app::download::stale_cleanup";
}

LocalModelFolderReuse reuse_local_model_folder(const fs::path& models_root) {
  const fs::path target = models_root / kLocalModelFolder;
  std::error_code ec;
  // Anything readable under the name counts, even a file: it is never replaced.
  (void)fs::status(target, ec);
  if (!ec) return LocalModelFolderReuse::AlreadyPresent;

  for (std::string_view older : kOlderLocalModelFolders) {
    const fs::path folder = models_root / older;
    // An error while looking also gives false, so an unreadable candidate is passed over like a
    // missing one.
    if (!fs::is_regular_file(folder / kLocalModelFile, ec)) continue;
    fs::rename(folder, target, ec);
    if (ec) {
      log::warn(kTarget, "Could not reuse {} as {} ({}); will re-download", older,
                kLocalModelFolder, ec.message());
      // Stops here even if a later folder also holds the file.
      return LocalModelFolderReuse::RenameFailed;
    }
    log::info(kTarget, "Reused {} as {} — saved a GGUF re-download", older, kLocalModelFolder);
    return LocalModelFolderReuse::Reused;
  }
  return LocalModelFolderReuse::NothingToReuse;
}

} // namespace vorma::app
