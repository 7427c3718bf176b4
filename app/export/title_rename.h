// Exported files follow a meeting's new title: for every folder action that
// renames on title changes, its files under the old base get the new base and
// the Markdown document is rewritten with the new image names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/meetings/meeting_titles.h"
#include "vorma-core/error.h"

namespace vorma::app::exports {

struct RenamedFile {
  std::string old_path;
  std::string new_path;
  bool operator==(const RenamedFile&) const = default;
};

// Blocking: renames the export folder's files of `old_base` (base.ext and
// base_N.ext) to `new_base`, skipping a name already taken.
Result<std::vector<RenamedFile>> rename_files_in_folder(std::string_view directory,
                                                        const std::vector<std::string>& folders,
                                                        std::string_view old_base,
                                                        std::string_view new_base);

// The export side's title-change hook, registered at start-up.
class ExportTitleChangeHook final : public meetings::TitleChangeHook {
public:
  void refresh_exports_after_rename(AppHandle& app, std::shared_ptr<AppState> state,
                                    std::string meeting_id, std::string new_title,
                                    meetings::PreviousTitle previous) override;
};

} // namespace vorma::app::exports
