/*
 * Takes a card from its caller to a window on screen. show_notification() finds the managed
 * service and passes the card to show(), which applies the onboarding hold and the short name once
 * the application state exists, then asks the gate, then hands the card to the window manager; a
 * refusal at any stage ends in false. The test card skips the gate and heeds only the master
 * switch. Until register_notification_service() has run, cards are logged and dropped. Changed
 * settings go to the gate, and a new position also to the shown cards.
 */
#include "app/notifications/notification_service.h"

#include <utility>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_provenance.h"
#include "app/notifications/card_placement.h"
#include "app/notifications/notifications.h"
#include "app/notifications/raiser_adapters.h"
#include "app/recording/outlook.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

// The short display name of the known call application of that name (the
// built-in ones, their aliases, then the user's own), else the name itself.
ShortNameLookup call_app_short_names(AppHandle& app) {
  // Holds `app` by reference, so it must not outlive it; show() uses the function within a single
  // call.
  return [&app](std::string_view app_name) {
    return meetings::call_app_for_detected_key(*recording::known_apps_snapshot(app), app_name)
        .short_label;
  };
}

} // namespace

// The settings are copied into the gate, not moved, because their position is still read for the
// window manager.
NotificationService::NotificationService(settings::NotificationSettings settings, GateClock& clock,
                                         HoverOptions hover)
    : gate_(settings, clock), windows_(settings.position, std::move(hover)) {}

bool NotificationService::show(AppHandle& app, NotificationCard card, bool meeting_active) {
  // Kept aside because the card is moved away before the last log line needs its kind.
  const NotificationKind kind = card.kind;
  // Before the state exists neither onboarding nor the short name is known.
  if (auto state = app.state(); state && state->settings) {
    const auto snapshot = state->settings->snapshot();
    // Changes the card in place, so the window manager receives it with the short name filled in.
    if (auto held = onboarding_and_short_name(card, snapshot->onboarding_completed,
                                              call_app_short_names(app))) {
      log_suppression(*held);
      return false;
    }
  }
  // A pass may already have started the cooldowns, so even if the window then fails, a card raised
  // soon after can be held back.
  auto admitted = gate_.admit(card, meeting_active);
  if (!admitted) return false;
  // The gate's lock is released: the window manager never runs under it.
  if (auto shown = windows_.assign_notification_window(app, std::move(card), *admitted); !shown) {
    log::error(kServiceLogTarget, "Failed to show notification: {}", shown.error().message);
    return false;
  }
  log::info(kServiceLogTarget, "Notification shown: {}", debug_name(kind));
  return true;
}

void NotificationService::show_test(AppHandle& app) {
  // One copy supplies both the switch and the duration, so a concurrent change cannot mix old and
  // new values.
  const settings::NotificationSettings current = gate_.settings();
  if (!current.enabled) return;
  auto card = new_notification_card(NotificationKind::NotificationTest, NotificationData{});
  if (auto shown =
          windows_.assign_notification_window(app, std::move(card), current.display_duration_ms);
      !shown)
    log::error(kServiceLogTarget, "Failed to show test notification: {}", shown.error().message);
}

bool show_notification(AppHandle& app, NotificationCard card, bool meeting_active) {
  auto service = notification_service(app);
  if (!service) {
    log::info(kServiceLogTarget, "Notification not shown (no notification service yet): {}",
              debug_name(card.kind));
    return false;
  }
  return service->show(app, std::move(card), meeting_active);
}

void register_notification_service(AppHandle& app, const settings::NotificationSettings& settings) {
  app.manage(std::make_shared<NotificationService>(settings));
  register_card_raiser_adapters(app);
}

std::shared_ptr<NotificationService> notification_service(AppHandle& app) {
  return app.managed<NotificationService>();
}

void on_notification_settings_changed(AppHandle& app,
                                      const settings::NotificationSettings& previous,
                                      const settings::NotificationSettings& current) {
  if (previous == current) return;
  auto service = notification_service(app);
  if (!service) return;
  (void)service->gate().replace_settings(current);
  // The gate has the new settings by now; the rest is needed only when the position moved.
  if (previous.position == current.position) return;
  // The layout call is given no side, so the new one must be set before it runs.
  service->windows().set_notification_side(current.position);
  service->windows().layout_notification_windows(app);
  OrderedJson payload = OrderedJson::object();
  payload["side"] = side_name(current.position);
  (void)database::emit_to_windows(app, "notification:side", payload);
}

} // namespace vorma::app::notifications
