// Exported files follow a meeting's new title: for every folder action that
// renames on title changes, its files under the old base get the new base and
// the Markdown document is rewritten with the new image names.
//
//   app.manage<meetings::TitleChangeHook>(std::make_shared<ExportTitleChangeHook>());
//   auto renamed = rename_files_in_folder(directory, folders, "weekly", "review");
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/document.h"
#include "app/meetings/meeting_titles.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::exports {

struct RenamedFile {
  std::string old_path;
  std::string new_path;
  bool operator==(const RenamedFile&) const = default;
};

// The part of `name` after `base` when the name belongs to the base (base.ext
// or base_N.ext, the extension non-empty and without a dot), else nothing.
std::optional<std::string_view> rest_after_base(std::string_view name, std::string_view base);

// Blocking: renames the export folder's files of `old_base` (base.ext and
// base_N.ext) to `new_base`, skipping a name already taken. When a rename
// fails, the files already renamed get their old names back and the error is
// "Failed to rename {path}: {cause}".
Result<std::vector<RenamedFile>> rename_files_in_folder(std::string_view directory,
                                                        const std::vector<std::string>& folders,
                                                        std::string_view old_base,
                                                        std::string_view new_base);

// Blocking: tells the windows `meeting:title_updated` {meetingId, title,
// previousTitle}, the title being the stored one (else `new_title`).
void emit_title_updated(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                        const std::string& meeting_id, const std::string& new_title,
                        const std::optional<std::string>& previous_title);

// What one folder action's rename works on.
struct RenameJob {
  std::string meeting_id;
  std::optional<std::string> previous_title;
  double started_at = 0;
  ResolvedAction action; // a folder destination with a directory and a template
  std::vector<std::string> folders;
  std::filesystem::path media_dir;
  std::shared_ptr<database::DbPool> pool;
};

// The rename task of one action, run to its end in the calling task while
// holding `export_folder_lock`: renames the files of the previous title's base
// to the stored title's and rewrites the Markdown document under the new
// names. Reports only through the log.
void rename_exported_files(AppHandle& app, const RenameJob& job);

// The export side's title-change hook, registered at start-up.
class ExportTitleChangeHook final : public meetings::TitleChangeHook {
public:
  void refresh_exports_after_rename(AppHandle& app, std::shared_ptr<AppState> state,
                                    std::string meeting_id, std::string new_title,
                                    meetings::PreviousTitle previous,
                                    meetings::TitleAnnouncement announce) override;
};

} // namespace vorma::app::exports
