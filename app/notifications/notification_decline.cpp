/*
 * Turns a press on a card into action on the recording it was about, after checking that this is
 * still the same recording. A decline picks its path by which generation the card carries, checks
 * and marks under the session lock, and starts the stop or clean-up once the lock is released.
 * Unlink and undo run in tasks through the click neighbours, and a failed undo may come back to
 * the user as a new card.
 */
#include "app/notifications/notification_decline.h"

#include <memory>
#include <utility>

#include "app/calendar_link/unlink.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/notifications/click_neighbours.h"
#include "app/notifications/internal/click_steps.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

using internal::kClickEffectsTarget;
using internal::kDeclineTarget;

// The mark must be set before the stop is spawned, since it is what makes the stop discard the
// recording. When the card's recording is no longer the live one, a stop may already be under way,
// so the decline is handed on to be settled later.
void decline_live(AppHandle& app, session::SessionRegistry& registry, const std::string& meeting_id,
                  std::uint64_t generation) {
  bool marked = false;
  {
    auto session = registry.lock_session();
    marked = mark_session_declined(*session, meeting_id, generation);
  }
  if (marked) {
    log::info(kDeclineTarget, "Notification: declining live recording {} gen {}", meeting_id,
              generation);
    internal::spawn_session_stop(app, generation);
    return;
  }
  log::info(kDeclineTarget,
            "Notification: decline for {} gen {} refused; settling it once any stop has finished",
            meeting_id, generation);
  // The id is copied into the task because the card it came from can be gone by then. The app is
  // captured by reference and must outlive the task.
  app.runtime().spawn_blocking([&app, meeting_id, generation] {
    click_neighbours(app).settle_late_decline(app, meeting_id, generation);
  });
}

void decline_parked(AppHandle& app, session::SessionRegistry& registry,
                    const std::string& meeting_id, std::uint64_t park_generation) {
  // The park is tried before the live session. A start that goes live between the two looks can
  // then still be found by the second; the other way round it could slip past both.
  if (registry.pending().take_pending_if_matches(meeting_id, park_generation)) {
    log::info(kDeclineTarget, "Notification: declining parked automatic start {}", meeting_id);
    app.runtime().spawn_blocking(
        [&app, meeting_id] { click_neighbours(app).clear_parked_start(app, meeting_id); });
    return;
  }
  std::optional<std::uint64_t> live;
  {
    auto session = registry.lock_session();
    live = parked_session_generation(*session, meeting_id, park_generation);
  }
  if (live) {
    log::info(kDeclineTarget,
              "Notification: parked decline for {} retargeted to the session it went live as, "
              "generation {}",
              meeting_id, *live);
    // The stop gets the session's own generation, not the park's: a card for park 4 may end in a
    // stop of session 2.
    internal::spawn_session_stop(app, *live);
    return;
  }
  log::info(kDeclineTarget,
            "Notification: decline for parked {} gen {} is stale; the park has gone or been "
            "replaced",
            meeting_id, park_generation);
}

bool recording_active(AppHandle& app) {
  const auto state = app.state();
  return state && state->session && session::active_meeting_id(*state->session).has_value();
}

class CardUndoNotifier final : public calendar_link::UndoNotifier {
public:
  void show_undo_notification(AppHandle& app, const std::string& meeting_id,
                              const std::optional<std::string>& title, bool recording) override {
    // The namespace is needed: unqualified, the name would find this member and call itself
    // without end.
    notifications::show_undo_notification(app, meeting_id, title, recording);
  }
};

} // namespace

// Comparing the two has_value results refuses both and neither in one test: session 7 with no
// pending generation goes on, while 7 with 8, or two empty ones, answer false.
bool decline_from_card(AppHandle& app, const NotificationCard& card) {
  const NotificationData& data = card.data;
  // Exactly one generation says which recording the card was about.
  if (!data.meeting_id ||
      data.session_generation.has_value() == data.pending_generation.has_value())
    return false;
  const auto state = app.state();
  // Still answers true, as the press was a decline even with nothing to act on; false would make
  // the caller treat it as a press on the card's body.
  if (!state || !state->session) return true;
  if (data.session_generation)
    decline_live(app, *state->session, *data.meeting_id, *data.session_generation);
  else
    decline_parked(app, *state->session, *data.meeting_id, *data.pending_generation);
  return true;
}

void unlink_from_card(AppHandle& app, const NotificationCard& card) {
  if (!card.data.meeting_id) return;
  app.runtime().spawn(
      [&app, meeting_id = *card.data.meeting_id, key = card.data.calendar_event_key] {
        click_neighbours(app).unlink_from_notification(app, meeting_id, key);
      });
}

void undo_unlink_from_card(AppHandle& app, const NotificationCard& card) {
  if (!card.data.meeting_id) return;
  // Id and title are copied so that a second offer can show the same title. Whether a recording is
  // live is asked when that offer is made, not when the button was pressed.
  app.runtime().spawn([&app, meeting_id = *card.data.meeting_id, title = card.data.meeting_title] {
    ClickNeighbours& neighbours = click_neighbours(app);
    auto undone = neighbours.undo_link_change(app, meeting_id);
    if (undone) return;
    log::error(kClickEffectsTarget, "Notification undo-unlink failed: {}", undone.error().message);
    // Still undoable (the failure was not a refusal): offer it once more.
    if (neighbours.undo_held(app, meeting_id))
      show_undo_notification(app, meeting_id, title, recording_active(app));
  });
}

NotificationCard undo_notification_card(const std::string& meeting_id,
                                        const std::optional<std::string>& meeting_title) {
  NotificationData data;
  data.meeting_id = meeting_id;
  data.meeting_title = meeting_title;
  data.actions = std::vector<NotificationAction>{{"undo", "Undo"}};
  return new_notification_card(NotificationKind::RecordingUnlinked, std::move(data));
}

void show_undo_notification(AppHandle& app, const std::string& meeting_id,
                            const std::optional<std::string>& meeting_title,
                            bool recording_active) {
  (void)click_neighbours(app).show_notification(
      app, undo_notification_card(meeting_id, meeting_title), recording_active);
}

void register_undo_notifier(AppHandle& app) {
  // Registered under the interface type, because lookups ask for that type and not for the class
  // behind it.
  app.manage<calendar_link::UndoNotifier>(std::make_shared<CardUndoNotifier>());
}

bool mark_session_declined(session::SessionState& session, std::string_view meeting_id,
                           std::uint64_t generation) {
  // Both must match, since a session object can carry a generation while no meeting is live in it.
  if (session.generation != generation || session.meeting_id != meeting_id) return false;
  session.discard_claimed = true;
  return true;
}

std::optional<std::uint64_t> parked_session_generation(session::SessionState& session,
                                                       std::string_view meeting_id,
                                                       std::uint64_t park_generation) {
  if (session.park_generation != park_generation) return std::nullopt;
  // Passing the session's own generation makes that half of the check true, which leaves the
  // meeting id to decide. With park 7 and generation 3, a match answers 3.
  if (!mark_session_declined(session, meeting_id, session.generation)) return std::nullopt;
  return session.generation;
}

} // namespace vorma::app::notifications
