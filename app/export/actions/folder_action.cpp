#include "app/export/actions/folder_action.h"

namespace vorma::app::exports {

Status run_folder_action(AppHandle&, std::shared_ptr<database::DbPool>, std::string_view,
                         const ResolvedAction&) {
  return fail("not built yet");
}

} // namespace vorma::app::exports
