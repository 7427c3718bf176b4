// The Slack action: the meeting's document rewritten into Slack's mrkdwn and
// posted as one message of at most 40000 characters.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/export/actions/action_failure.h"
#include "app/export/document.h"
#include "app/frame/app_handle.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::exports {

ActionResult run_slack_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                              std::string_view meeting_id, const ResolvedAction& action);

std::string build_slack_text(std::string_view document);
std::string slack_line_to_mrkdwn(std::string_view line);
std::string slack_inline_to_mrkdwn(std::string_view text);
std::string wrap_delimited_spans(std::string_view text, std::string_view delimiter,
                                 char replacement);

} // namespace vorma::app::exports
