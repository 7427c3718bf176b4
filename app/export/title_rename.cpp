#include "app/export/title_rename.h"

namespace vorma::app::exports {

Result<std::vector<RenamedFile>> rename_files_in_folder(std::string_view,
                                                        const std::vector<std::string>&,
                                                        std::string_view, std::string_view) {
  return fail("not built yet");
}

void ExportTitleChangeHook::refresh_exports_after_rename(AppHandle&, std::shared_ptr<AppState>,
                                                         std::string, std::string,
                                                         meetings::PreviousTitle) {}

} // namespace vorma::app::exports
