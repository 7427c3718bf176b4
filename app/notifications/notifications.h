// The notification service object: the gate of the notification settings and
// cooldowns, and the window manager of the cards that passed it. One per
// process, made from the settings loaded at start and registered on the
// application handle; every card raiser reaches it through
// `show_notification` (notification_service.h).
//
//   register_notification_service(app, settings.notifications);
//   if (auto service = notification_service(app)) service->windows().slot_of_card(id);
#pragma once

#include <memory>

#include "app/notifications/card_windows.h"
#include "app/notifications/notification_gate.h"
#include "app/settings/settings_notifications.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

class NotificationService {
public:
  explicit NotificationService(settings::NotificationSettings settings,
                               GateClock& clock = real_gate_clock(), HoverOptions hover = {});

  NotificationGate& gate() { return gate_; }
  NotificationWindowManager& windows() { return windows_; }

  // The gate in its fixed order, then a slot and a window; true when shown.
  bool show(AppHandle& app, NotificationCard card, bool meeting_active);

  // The settings screen's preview: a test card straight to the windows,
  // outside the gate, while notifications are enabled.
  void show_test(AppHandle& app);

private:
  NotificationGate gate_;
  NotificationWindowManager windows_;
};

// Makes the service from the settings loaded at start and registers it, with
// the adapters through which the recording and engine card raisers reach it.
void register_notification_service(AppHandle& app, const settings::NotificationSettings& settings);

// The registered service, or null before start-up made it.
std::shared_ptr<NotificationService> notification_service(AppHandle& app);

// The settings change listener's part: a changed `notifications` record is
// copied into the service; a changed position re-places the shown cards and
// emits `notification:side`.
void on_notification_settings_changed(AppHandle& app,
                                      const settings::NotificationSettings& previous,
                                      const settings::NotificationSettings& current);

} // namespace vorma::app::notifications
