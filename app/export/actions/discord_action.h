// The Discord action: the meeting's document cut into messages of at most
// 2000 characters (ten at most), posted one after another without mentions
// or link embeds.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/actions/action_failure.h"
#include "app/export/document.h"
#include "app/frame/app_handle.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::exports {

ActionResult run_discord_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                                std::string_view meeting_id, const ResolvedAction& action);

std::vector<std::string> split_discord_messages(std::string_view document);

} // namespace vorma::app::exports
