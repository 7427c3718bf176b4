/*
 * Handles the signals a notification card's page sends: ready, click and dismiss. Each handler
 * decodes the payload, looks the card up by id in the notification service, and stops there if
 * either step finds nothing. Ready shows the card's window; click and dismiss take the card,
 * retire its window and then carry out what the choice means. Failures end in the log, since the
 * handlers return nothing to the sender.
 */
#include "app/notifications/card_listeners.h"

#include <utility>

#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "app/notifications/card_placement.h"
#include "app/notifications/notification_actions.h"
#include "app/notifications/notifications.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

// The signal, or nothing after the warning for a payload that does not read.
std::optional<RendererSignal> read_signal(const Json& payload) {
  auto signal = renderer_signal_from_json(payload);
  if (signal) return std::move(*signal);
  log::warn(kSignalLogTarget, "Unreadable notification signal {}: {}", payload.dump(),
            signal.error().message);
  return std::nullopt;
}

} // namespace

Result<RendererSignal> renderer_signal_from_json(const Json& payload) {
  if (!payload.is_object()) return fail("expected an object, got {}", payload.type_name());
  const auto id = payload.find("id");
  if (id == payload.end()) return fail("missing field `id`");
  if (!id->is_string())
    return fail("invalid type for `id`: {}, expected a string", id->type_name());
  // An absent `actionId` and a null one both leave the action unset, while an empty string is kept
  // as an action.
  RendererSignal signal{id->get<std::string>(), std::nullopt};
  if (const auto action = payload.find("actionId"); action != payload.end() && !action->is_null()) {
    if (!action->is_string())
      return fail("invalid type for `actionId`: {}, expected a string or null",
                  action->type_name());
    signal.action_id = action->get<std::string>();
  }
  return signal;
}

void on_notification_ready(AppHandle& app, const Json& payload) {
  const auto signal = read_signal(payload);
  if (!signal) return;
  auto service = notification_service(app);
  // A missing service gives the same empty slot as an unknown id, so both end in the debug line
  // below.
  const auto slot = service ? service->windows().slot_of_card(signal->id) : std::nullopt;
  if (!slot) {
    log::debug(kSignalLogTarget, "Notification ready for {} \u2014 no longer live, not showing",
               signal->id);
    return;
  }
  const std::string label = slot_window_label(*slot);
  auto window = floating_window::find_window_by_label(app, label);
  // A slot can still be assigned when its window no longer exists; unlike a card that is no longer
  // live, this is logged as an error.
  if (!window) {
    log::error(kSignalLogTarget, "Failed to show {}: the window is gone", label);
    return;
  }
  if (auto shown = window->show(); !shown)
    log::error(kSignalLogTarget, "Failed to show {}: {}", label, shown.error().message);
}

void on_notification_click(AppHandle& app, const Json& payload) {
  auto signal = read_signal(payload);
  if (!signal) return;
  // A present action is logged in quotes, so one actually named None can be told from no action.
  log::info(kSignalLogTarget, "Notification clicked: {} (action: {})", signal->id,
            signal->action_id ? "\"" + *signal->action_id + "\"" : std::string("None"));
  auto service = notification_service(app);
  auto card = service ? service->windows().take_notification_card(signal->id) : std::nullopt;
  // Also covers a missing service, because a card can only come from one; past this point
  // `service` is not null.
  if (!card) {
    log::warn(kSignalLogTarget, "Notification click: no data found for {} \u2014 already removed?",
              signal->id);
    return;
  }
  // Retired before its effect, so a second click finds nothing.
  service->windows().dismiss_notification(app, signal->id);
  // Card and action are moved away here, so nothing after this call may read them.
  apply_notification_click(app, std::move(*card), std::move(signal->action_id));
}

void on_notification_dismiss(AppHandle& app, const Json& payload) {
  const auto signal = read_signal(payload);
  if (!signal) return;
  auto service = notification_service(app);
  auto card = service ? service->windows().take_notification_card(signal->id) : std::nullopt;
  // A card that is already gone is passed over silently here, where a click on one logs a warning.
  if (!card) return;
  log::info(kSignalLogTarget, "Notification dismissed: {}", signal->id);
  service->windows().dismiss_notification(app, signal->id);
  // Uses the taken card, which this function still owns after its window was dismissed.
  keep_discardable_recording(app, *card);
}

// Each listener holds a reference to the application handle, which therefore has to outlive the
// shell's use of them. The results of `listen` are dropped, so nothing here can unregister a
// listener later.
void register_card_listeners(AppHandle& app) {
  auto& shell = app.shell();
  (void)shell.listen("notification:ready", [&app](const Json& payload, const std::string&) {
    on_notification_ready(app, payload);
  });
  (void)shell.listen("notification:click", [&app](const Json& payload, const std::string&) {
    on_notification_click(app, payload);
  });
  (void)shell.listen("notification:dismiss", [&app](const Json& payload, const std::string&) {
    on_notification_dismiss(app, payload);
  });
}

} // namespace vorma::app::notifications
