#include "app/export/leftovers.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "app/export/subfolder.h"
#include "app/settings/settings.h"
#include "vorma-core/atomic_file.h"

namespace vorma::app::exports {
namespace fs = std::filesystem;

namespace {

// A rule's dated folders are few; the bound keeps a rule pointed at a large
// tree from turning start-up into a walk of the whole disk.
constexpr std::size_t kMaxFolders = 4096;

// How many folder levels a subfolder rule writes below the export directory:
// as many as it resolves to, whatever the date (a rule exports refuse writes none).
std::size_t rule_depth(const std::optional<std::string>& rule) {
  const auto folders = resolve_subfolder(rule, 0.0);
  return folders ? folders->size() : 0;
}

void add_tree(const fs::path& root, std::size_t depth, std::vector<fs::path>& folders) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  std::vector<fs::path> level{root};
  for (std::size_t d = 0; !level.empty() && folders.size() < kMaxFolders; ++d) {
    std::vector<fs::path> next;
    for (const fs::path& folder : level) {
      if (folders.size() >= kMaxFolders) break;
      folders.push_back(folder);
      if (d == depth) continue;
      fs::directory_iterator listing(folder, ec);
      for (auto end = fs::directory_iterator(); !ec && listing != end; listing.increment(ec)) {
        std::error_code entry_ec;
        if (listing->is_directory(entry_ec) && !listing->is_symlink(entry_ec))
          next.push_back(listing->path());
      }
      ec.clear();
    }
    level = std::move(next);
  }
}

} // namespace

std::vector<fs::path> export_folders(const settings::Settings& settings) {
  std::vector<fs::path> folders;
  for (const settings::PostMeetingAction& action : settings.post_meeting_actions) {
    const auto* folder = std::get_if<settings::FolderDestination>(&action.destination);
    if (!folder || !folder->directory || folder->directory->empty()) continue;
    add_tree(fs::path(*folder->directory), rule_depth(folder->subfolder_template), folders);
  }
  if (const auto& saved = settings.export_settings.last_save_directory; saved && !saved->empty())
    add_tree(fs::path(*saved), 0, folders);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

void clear_export_leftovers(const settings::Settings& settings) {
  for (const fs::path& folder : export_folders(settings))
    remove_abandoned_temporaries(folder);
}

} // namespace vorma::app::exports
