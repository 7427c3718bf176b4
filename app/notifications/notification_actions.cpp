#include "app/notifications/notification_actions.h"

#include "app/notifications/notification_gate.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {

void apply_notification_click(AppHandle& /*app*/, NotificationCard card,
                              std::optional<std::string> action_id) {
  // Replaced by the card actions; until then a click only closes its card.
  log::info(kServiceLogTarget, "Notification click not handled: {} ({})", debug_name(card.kind),
            action_id.value_or("body"));
}

} // namespace vorma::app::notifications
