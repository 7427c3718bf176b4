// The ways out of a recording that started by itself: "decline" on its
// recording-started card (do not record this call), "unlink" (it is not that
// calendar meeting) and "undo" on the recording-unlinked card that follows.
// A card may be pressed long after it was shown, so each action names its
// recording by meeting id and generation and checks again under the owning
// lock before it acts, retargets, defers or gives up (with a log line).
//
//   if (!decline_from_card(app, card)) show_main_window(app);   // not a decline
//   show_undo_notification(app, meeting_id, title, recording_active);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/notifications/notification_card.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::session {
struct SessionState;
}

namespace vorma::app::notifications {

// The "decline" action. False when the card names no recording to decline
// (no meeting id, or not exactly one of the two generations): the click is
// then one on the card's body.
bool decline_from_card(AppHandle& app, const NotificationCard& card);

// The "unlink" action: a task unlinks the recording from the calendar event
// the card was made for (unless its binding changed since) and offers the undo.
void unlink_from_card(AppHandle& app, const NotificationCard& card);

// The "undo" action: a task restores the binding; when that fails while the
// undo is still held, the undo card is offered again.
void undo_unlink_from_card(AppHandle& app, const NotificationCard& card);

// The recording-unlinked card with its one "Undo" action.
NotificationCard undo_notification_card(const std::string& meeting_id,
                                        const std::optional<std::string>& meeting_title);

// Shows the undo card; `recording_active`: whether a recording is live now.
void show_undo_notification(AppHandle& app, const std::string& meeting_id,
                            const std::optional<std::string>& meeting_title, bool recording_active);

// Lets the calendar linkage offer the undo card after an unlink from a card.
void register_undo_notifier(AppHandle& app);

// With the session lock held: when the live session is `meeting_id` at
// `generation`, marks it declined (its stop discards it) and answers true;
// otherwise changes nothing and answers false.
bool mark_session_declined(session::SessionState& session, std::string_view meeting_id,
                           std::uint64_t generation);

// With the session lock held: when the live session went live from the park
// of `park_generation` and is still `meeting_id`, marks it declined and
// answers its own generation; otherwise nothing.
std::optional<std::uint64_t> parked_session_generation(session::SessionState& session,
                                                       std::string_view meeting_id,
                                                       std::uint64_t park_generation);

} // namespace vorma::app::notifications
