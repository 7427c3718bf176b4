#include "app/notifications/notification_service.h"

#include "app/notifications/notification_gate.h"

#include "vorma-core/log.h"

namespace vorma::app::notifications {

bool show_notification(AppHandle& /*app*/, NotificationCard card, bool /*meeting_active*/) {
  // Replaced by the service over the card windows; until then nothing is shown.
  log::info(kServiceLogTarget, "Notification not shown (no notification service): {}",
            debug_name(card.kind));
  return false;
}

} // namespace vorma::app::notifications
