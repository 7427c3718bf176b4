// What every change of a recording's calendar link refreshes afterwards: the
// affected calendar connection, the live recording's roster and lock
// proposals, and the meeting's assistant. Each starts detached work and
// returns at once; failures are logged, never reported to the caller.
//
//   spawn_connection_sync(app, connection_id);
//   withdraw_proposals_if_active(app, meeting_id);
//   refresh_meeting_assistant(app, meeting_id);
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/database/invalidation.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::calendar_link {

// What a link, move or undo invalidates, in this order.
inline constexpr std::array kLinkChangeDomains = {
    database::DbDomain::Meetings,     database::DbDomain::Imports,
    database::DbDomain::Upcoming,     database::DbDomain::MeetingChrome,
    database::DbDomain::Participants, database::DbDomain::Tags,
    database::DbDomain::ActionPoints, database::DbDomain::Speakers};
// What an unlink invalidates, in this order.
inline constexpr std::array kUnlinkDomains = {
    database::DbDomain::Meetings,     database::DbDomain::Imports,
    database::DbDomain::Upcoming,     database::DbDomain::MeetingChrome,
    database::DbDomain::Participants, database::DbDomain::Speakers};

// Syncs the calendar connection now, on the blocking pool.
void spawn_connection_sync(AppHandle& app, std::string connection_id);
// The same for a connection that may be unknown.
void spawn_connection_sync(AppHandle& app, const std::optional<std::string>& connection_id);

// When `meeting_id` is being recorded, withdraws its pending channel-lock
// proposal if a lock no longer holds; otherwise nothing.
void withdraw_proposals_if_active(AppHandle& app, std::string meeting_id);

// Reads the meeting and hands it, with its workspace, to the assistant.
void refresh_meeting_assistant(AppHandle& app, std::string meeting_id);

// When `meeting_id` is being recorded: reloads the live matcher's voice
// references and the roster's participants (suggestions and dismissals
// stay), then withdraws a lock proposal that no longer fits.
void refresh_live_roster_for_meeting(AppHandle& app, std::string meeting_id);

} // namespace vorma::app::calendar_link
