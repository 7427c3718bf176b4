// The one entry through which every subsystem raises a notification card:
// the gate of the service's settings and cooldowns, then a slot and a card
// window of the window manager. Fire-and-forget; the caller learns only
// whether the card is being shown.
//
//   auto card = new_notification_card(NotificationKind::MeetingStarting, std::move(data));
//   (void)show_notification(app, std::move(card), meeting_active);
#pragma once

#include "app/notifications/notification_card.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

// True when the card passed the gate and its window is being shown; false
// when it was suppressed (logged) or the window manager failed (logged).
// `meeting_active`: whether a recording session is live right now.
bool show_notification(AppHandle& app, NotificationCard card, bool meeting_active);

} // namespace vorma::app::notifications
