#include "app/export/actions/webhook_action.h"

namespace vorma::app::exports {

ActionResult run_webhook_action(AppHandle&, std::shared_ptr<database::DbPool>, std::string_view,
                                const ResolvedAction&) {
  return std::unexpected(ActionFailure{"not built yet", 0});
}

} // namespace vorma::app::exports
