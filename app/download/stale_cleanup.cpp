/*
 * Deletes what no longer belongs in the models folder, looking only at its direct entries. Each
 * entry is sorted in turn: links are skipped, ".part" names are judged by age alone, other folders
 * by the catalogue's ids, and other plain files are removed. Sizes are taken before deleting, and
 * the counters change only after a removal succeeds. File system errors come back as error codes,
 * so one stubborn entry does not stop the rest. The delayed start runs this walk through the
 * blocking runner.
 */
#include "app/download/stale_cleanup.h"

#include <set>
#include <string>
#include <system_error>

#include "vorma-core/log.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::download::stale_cleanup";
constexpr double kMiB = 1024.0 * 1024.0;

// The sizes of the files under `folder`; what cannot be read adds nothing.
std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // `is_regular_file` follows links, so without the second check a link's target would be
    // counted as space freed although it stays.
    if (it->is_regular_file(entry_ec) && !it->is_symlink(entry_ec)) {
      const auto size = it->file_size(entry_ec);
      if (!entry_ec) total += size;
    }
  }
  return total;
}

// Covers both the staging folder ("x.part") and the archive ("x.zip.part") of a pack.
bool is_partial_name(const std::string& name) {
  return name.size() >= 5 && name.ends_with(".part");
}

// A download writes its archive at least every two minutes (or fails and
// removes it), and no extraction runs for a day: a ".part" entry left alone
// that long is abandoned, whichever run or catalogue it came from.
bool abandoned(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  // An entry whose time cannot be read is kept, as is one dated in the future, whose age comes out
  // negative. Exactly 24 hours is not yet enough.
  return !ec && fs::file_time_type::clock::now() - written > kAbandonedDownloadAge;
}

void remove_abandoned_download(const fs::path& path, const fs::file_status& own,
                               StaleCleanup& removed) {
  const bool folder = fs::is_directory(own);
  // `own` describes the entry itself; sockets, pipes and other special entries are left alone.
  if (!folder && !fs::is_regular_file(own)) return;
  std::error_code size_ec;
  std::uint64_t size = folder ? folder_size(path) : fs::file_size(path, size_ec);
  if (size_ec) size = 0;
  std::error_code remove_ec;
  fs::remove_all(path, remove_ec);
  if (remove_ec) {
    log::warn(kTarget, "Failed to remove abandoned download {}: {}", path.string(),
              remove_ec.message());
    return;
  }
  // Both counters have the same type, so the conditional yields the chosen counter itself and the
  // increment lands in it.
  ++(folder ? removed.folders_removed : removed.files_removed);
  removed.bytes_freed += size;
  log::info(kTarget, "Removed abandoned download: {} ({:.1f} MB)", path.string(),
            static_cast<double>(size) / kMiB);
}

} // namespace

// An empty catalogue keeps nothing: every folder without a ".part" name would be deleted, so
// callers must pass the full list.
StaleCleanup clean_stale_models(const fs::path& models_root,
                                const std::vector<ModelPack>& catalogue) {
  std::set<std::string, std::less<>> keep;
  for (const ModelPack& pack : catalogue)
    keep.emplace(pack.id);

  StaleCleanup removed;
  std::error_code ec;
  fs::directory_iterator entries(models_root, ec);
  // A models folder that does not exist yet ends here too, with all counts at zero.
  if (ec) {
    log::debug(kTarget, "Stale model cleanup: nothing to remove");
    return removed;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) break;
    const fs::path path = entries->path();
    const std::string name = path.filename().string();

    std::error_code type_ec;
    // Links to folders or files are kept, and nothing behind them is touched.
    const fs::file_status own = fs::symlink_status(path, type_ec);
    if (type_ec || fs::is_symlink(own)) continue;

    if (is_partial_name(name)) {
      // Staging folders and archives of downloads still under way stay.
      if (abandoned(path)) remove_abandoned_download(path, own, removed);
      // Needed even when the entry stays: "vad-pack.part" is not an id, so the check below would
      // delete a staging folder still in use.
      continue;
    }
    if (fs::is_directory(own)) {
      if (keep.contains(name)) continue;
      const std::uint64_t size = folder_size(path);
      std::error_code remove_ec;
      fs::remove_all(path, remove_ec);
      if (remove_ec) {
        log::warn(kTarget, "Failed to remove stale folder {}: {}", path.string(),
                  remove_ec.message());
        continue;
      }
      ++removed.folders_removed;
      removed.bytes_freed += size;
      log::info(kTarget, "Removed stale folder: {} ({:.1f} MB)", path.string(),
                static_cast<double>(size) / kMiB);
    } else if (fs::is_regular_file(own)) {
      // The ids are not consulted here, because an installed pack is a folder.
      std::error_code size_ec;
      std::uint64_t size = fs::file_size(path, size_ec);
      if (size_ec) size = 0;
      std::error_code remove_ec;
      fs::remove(path, remove_ec);
      if (remove_ec) {
        log::warn(kTarget, "Failed to remove stale file {}: {}", path.string(),
                  remove_ec.message());
        continue;
      }
      ++removed.files_removed;
      removed.bytes_freed += size;
      log::info(kTarget, "Removed stale file: {}", path.string());
    }
  }

  if (removed.folders_removed == 0 && removed.files_removed == 0) {
    log::debug(kTarget, "Stale model cleanup: nothing to remove");
  } else {
    log::info(kTarget,
              "Stale model cleanup: removed {} folder(s) and {} stray file(s), freed {:.1f} MB",
              removed.folders_removed, removed.files_removed,
              static_cast<double>(removed.bytes_freed) / kMiB);
  }
  return removed;
}

void spawn_stale_model_cleanup(const DelayedRunner& run_after, BlockingRunner blocking,
                               fs::path models_root) {
  // The closures own the runner and the path, since both are used long after this call has
  // returned. The delay only hands the work on, so the walk itself does not occupy whatever thread
  // the timer fires on.
  run_after(kStaleCleanupDelay, [blocking = std::move(blocking), root = std::move(models_root)] {
    blocking([root] { (void)clean_stale_models(root, model_catalogue()); });
  });
}

} // namespace vorma::app
