// The notification service as the recording signals, the recording control
// and the summaries reach it: their card record (recording::NotificationCard)
// becomes the one card type here, and their keyed cards are the window
// manager's held cards. Registered with the service at start-up.
//
//   register_card_raiser_adapters(app);
//   recording::signal_services(app).show_notification(card, recording);   // a real card
#pragma once

#include "app/notifications/notification_card.h"
#include "app/recording/signals.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

NotificationKind notification_kind_of(recording::CardKind kind);

// The card's data in the one card type, with a fresh id and time stamp.
NotificationCard card_from_recording(const recording::NotificationCard& card);

// The recording-gone-quiet card of a recording that stops only by hand.
NotificationCard no_auto_stop_card(const std::string& meeting_id, std::uint64_t generation,
                                   const std::optional<std::string>& title,
                                   const std::optional<std::string>& app);

// Registers the recording side's `SignalServices` and the engine's
// `DesktopNotices` over the notification service.
void register_card_raiser_adapters(AppHandle& app);

} // namespace vorma::app::notifications
