// The folder action: the meeting's document as a Markdown file in the user's
// folder, under its subfolder rule, with its audio and screenshots beside it.
#pragma once

#include <memory>
#include <string_view>

#include "app/export/document.h"
#include "app/frame/app_handle.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::exports {

// Errors: "no folder configured", "a JSON payload can't be written to a
// folder", the composition's, the subfolder rule's or the writer's text.
Status run_folder_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                         std::string_view meeting_id, const ResolvedAction& action);

} // namespace vorma::app::exports
