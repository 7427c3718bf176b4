// A meeting's join link, rewritten so that a Google Meet link opens under the
// Google account the meeting's calendar belongs to; and whether the live
// meeting has one (the tray's join action).
//
//   auto url = fetch_meeting_join_context(pool, id);   // Result<std::optional<std::string>>
//   bool joinable = load_tray_join_context(neighbours_of(app));
//   app.manage<database::JoinLinkLookup>(join_link_lookup());   // at start-up
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::database {
class DbPool;
class JoinLinkLookup;
struct DatabaseNeighbours;
} // namespace vorma::app::database

namespace vorma::app::meetings {

// On the writer: the URL to open to join the meeting, or nothing (no such
// meeting, no link). The account is the calendar connection's label for a
// 'google' meeting, and for an 'eventKit' one the connected Google account of
// one of its attendees, the user's first. Failures: "Failed to read meeting
// join context: {}", "Failed to read attendee account: {}".
Result<std::optional<std::string>> fetch_meeting_join_context(database::DbPool& pool,
                                                              std::string_view meeting_id);

// True when a recording is live and its meeting has a join link. False while
// the application state is not managed, and on any failure (not reported).
bool load_tray_join_context(const database::DatabaseNeighbours& neighbours);
bool load_tray_join_context(const AppHandle& app);

// The lookup the change broadcast asks, through the application handle,
// whether the live meeting's join link is there.
std::shared_ptr<database::JoinLinkLookup> join_link_lookup();

} // namespace vorma::app::meetings
