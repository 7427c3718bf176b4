/*
 * Offers the card until the setting records that it was shown. The setting is read before a card
 * is built and written only after the card was reported as shown; without application state or
 * settings nothing is offered.
 */
#include "app/agent_window/stay/left_notice.h"

#include <utility>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/notifications/notification_service.h"
#include "app/session/session.h"
#include "app/settings/store.h"

namespace vorma::app::agent_window {

void notify_ear_left(AppHandle& app, const ShowCard& show) {
  const auto state = app.state();
  if (!state || !state->settings) return;
  // Without a session the recording counts as not live, and the card is still offered.
  const bool recording_live =
      state->session && session::active_meeting_id(*state->session).has_value();
  if (state->settings->snapshot()->agent_left_notice_shown) return;

  notifications::NotificationData data;
  data.actions = std::vector<notifications::NotificationAction>{{"keep", "Always keep on screen"}};
  auto card =
      notifications::new_notification_card(notifications::NotificationKind::AgentLeft, data);
  // An empty function, the default, selects the real notification service.
  const bool shown = show ? show(std::move(card), recording_live)
                          : notifications::show_notification(app, std::move(card), recording_live);
  if (!shown) return;
  (void)settings::update_and_broadcast(app, *state->settings, Json{{"agentLeftNoticeShown", true}});
}

} // namespace vorma::app::agent_window
