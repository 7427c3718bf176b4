// The Slack action: the meeting's document rewritten into Slack's mrkdwn and
// posted as one message of at most 40000 characters.
//
//   auto sent = run_slack_action(app, pool, meeting_id, resolved);
//   if (!sent) log::warn(target, "{}", sent.error().message);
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

// Composes the action's document for the meeting and posts it to the Slack
// incoming web hook of its destination (three attempts). Fails with attempts 0
// before any delivery: no Slack address, a JSON payload, a composition error,
// a blank text.
ActionResult run_slack_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                              std::string_view meeting_id, const ResolvedAction& action);

// The whole document in mrkdwn, line by line, cut at a line break with an
// overflow line when it would pass 40000 characters.
std::string build_slack_text(std::string_view document);
// One Markdown line: headings bold, list items and tasks as bullets, quotes
// kept, indentation kept, inline markup converted.
std::string slack_line_to_mrkdwn(std::string_view line);
// "&", "<" and ">" escaped; bold, italics, strike-through and links in
// Slack's forms; Markdown's backslash escapes resolved, their characters
// taken as text (code spans keep their backslashes).
std::string slack_inline_to_mrkdwn(std::string_view text);
// Every span between two `delimiter`s whose inner text is not empty, has no
// space at either end and holds no "://", delimited by `replacement` instead.
std::string wrap_delimited_spans(std::string_view text, std::string_view delimiter,
                                 char replacement);

} // namespace vorma::app::exports
