// The Discord action: the meeting's document cut into messages of at most
// 2000 characters (ten at most), posted one after another without mentions
// or link embeds.
//
//   auto sent = run_discord_action(app, pool, meeting_id, resolved);
//   if (!sent) log::warn(target, "{}", sent.error().message);  // "message 3 of 5: ..."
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

// Composes the action's document for the meeting and posts its messages in
// order to the Discord web hook of its destination, 400 ms apart, three
// attempts each; the first failed message stops the rest. Fails with attempts
// 0 before any delivery: no Discord address, a JSON payload, a composition
// error, nothing to send.
ActionResult run_discord_action(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                                std::string_view meeting_id, const ResolvedAction& action);

// The document cut at line breaks (and inside lines longer than a message)
// into trimmed messages of at most 2000 characters; at most ten, the tenth
// ending with an overflow line when more would follow. A cut inside a line
// falls before an escape's backslash and before an autolink, never inside
// them, and the message after it begins as an escaped line does.
std::vector<std::string> split_discord_messages(std::string_view document);

} // namespace vorma::app::exports
