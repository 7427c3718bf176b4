// The web-hook branch of the dispatcher: the meeting as a document or a JSON
// payload, posted with the action's stored credentials.
#pragma once

#include <memory>
#include <string_view>

#include "app/export/actions/action_failure.h"
#include "app/export/document.h"
#include "app/frame/app_handle.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::exports {

ActionResult run_webhook_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                                std::string_view meeting_id, const ResolvedAction& action);

} // namespace vorma::app::exports
