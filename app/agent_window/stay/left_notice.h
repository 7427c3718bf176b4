// The one-time notice that the ear left by itself: a card of the kind
// "agent.left" offering "Always keep on screen". The setting
// `agentLeftNoticeShown` is set only once the card was really shown, so a
// suppressed card is offered again at the next leave.
//
//   app.runtime().spawn([&app] { notify_ear_left(app); });
#pragma once

#include <functional>

#include "app/notifications/notification_card.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Hands a card to the notification service; whether it is shown.
using ShowCard = std::function<bool(notifications::NotificationCard card, bool recording_live)>;

void notify_ear_left(AppHandle& app, const ShowCard& show = {});

} // namespace vorma::app::agent_window
