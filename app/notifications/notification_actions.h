// What a notification card's buttons do: the effect of a click on a card the
// window manager has already taken out and retired, by the card's kind and
// the action id the card page sent (none when the card body was clicked).
// Nothing here waits for slow work: starts, stops, library reads and calendar
// changes run as detached tasks, so the click listener returns at once.
//
//   apply_notification_click(app, std::move(card), "join");
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/notifications/notification_card.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::notifications {

// Carries out the click; every failure is logged, nothing is returned.
void apply_notification_click(AppHandle& app, NotificationCard card,
                              std::optional<std::string> action_id);

// Whether a live, starting or parked recording holds the recording slot, not
// counting the import batch's current file when it is the only occupant.
// False before the application state exists.
bool recording_slot_taken(AppHandle& app);

// The stored title of the meeting a card is about; nothing when the meeting
// has none, does not exist or cannot be read (logged). Blocking.
std::optional<std::string> card_meeting_title(database::DbPool& db, std::string_view meeting_id);

// Opens a web address with the desktop's handler. Only an absolute http or
// https address is handed over; any failure is logged.
void open_url_logged(AppHandle& app, const std::string& url);

} // namespace vorma::app::notifications
