// What a notification card's buttons do: the effect of a click on a card the
// window manager has already taken out and retired, by the card's kind and
// the action id the card page sent (none when the card body was clicked).
//
//   apply_notification_click(app, std::move(card), "join");
#pragma once

#include <optional>
#include <string>

#include "app/notifications/notification_card.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

// Carries out the click; every failure is logged, nothing is returned.
void apply_notification_click(AppHandle& app, NotificationCard card,
                              std::optional<std::string> action_id);

} // namespace vorma::app::notifications
