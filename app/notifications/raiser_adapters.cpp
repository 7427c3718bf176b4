/*
 * Turns cards raised by the recording side into the service's own card type and passes them on,
 * together with the engine's cards, which already have that type. Both go through
 * `show_notification`, so the gate applies to them. Finding and retiring cards works on the window
 * manager's held cards, with the card id as key, so the adapters keep no card list of their own.
 * The service must be registered before the adapters are, because the engine's adapter looks it up
 * once, when it is made.
 */
#include "app/notifications/raiser_adapters.h"

#include <memory>
#include <utility>

#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_reads.h"
#include "app/notifications/notification_actions.h"
#include "app/notifications/notification_service.h"
#include "app/notifications/notifications.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

using recording::CardKind;

// Looks the service up again on each call that needs it and holds only a reference to the handle,
// which must therefore outlive this object.
class RecordingCardServices final : public recording::SignalServices {
public:
  explicit RecordingCardServices(AppHandle& app) : app_(app) {}

  bool show_notification(const recording::NotificationCard& card, bool recording) override {
    // The qualified name is needed: inside the class, the member function of the same name hides
    // the free one.
    return notifications::show_notification(app_, card_from_recording(card), recording);
  }

  std::optional<std::string> show_keyed_notification(const recording::NotificationCard& card,
                                                     bool recording) override {
    NotificationCard shown = card_from_recording(card);
    // The id is made during conversion and serves as the key, so it is copied before the card is
    // moved away.
    std::string key = shown.id;
    // No key is given out for a card that was held back or whose window failed, so a caller never
    // holds a key to a card that was not shown.
    if (!notifications::show_notification(app_, std::move(shown), recording)) return std::nullopt;
    return key;
  }

  void retire_card(const std::string& card_key) override {
    auto service = notification_service(app_);
    // Taking the card comes first and decides who retires it. If it has already been clicked,
    // dismissed or retired, this returns without touching the windows.
    if (!service || !service->windows().take_notification_card(card_key)) return;
    service->windows().dismiss_notification(app_, card_key);
  }

  std::vector<std::string> card_keys_for(CardKind kind, const std::string& meeting_id,
                                         std::uint64_t generation) override {
    auto service = notification_service(app_);
    if (!service) return {};
    const NotificationKind wanted = notification_kind_of(kind);
    return service->windows().card_ids_where([&](const NotificationCard& card) {
      // All three must match. A card that carries only a pending generation has no
      // `session_generation`, and an empty optional never equals a number, so it is not found
      // here.
      return card.kind == wanted && card.data.meeting_id == meeting_id &&
             card.data.session_generation == generation;
    });
  }

  bool show_silence_nudge(const std::string& meeting_id, std::uint64_t generation,
                          const std::optional<std::string>& title,
                          const std::optional<std::string>& app) override {
    return notifications::show_notification(
        app_, no_auto_stop_card(meeting_id, generation, title, app), /*meeting_active=*/true);
  }

  std::optional<std::string> card_meeting_title(const std::string& meeting_id) override {
    auto state = app_.state();
    // There may be no state or no database yet; the caller then gets no title.
    if (!state || !state->db) return std::nullopt;
    return notifications::card_meeting_title(*state->db, meeting_id);
  }

private:
  AppHandle& app_;
};

// Holds the service weakly, so this adapter does not keep it alive.
class EngineCardNotices final : public engine::DesktopNotices {
public:
  bool show_notification(AppHandle& app, NotificationCard card, bool meeting_active) override {
    return notifications::show_notification(app, std::move(card), meeting_active);
  }
  bool disclosure_nudge_enabled() override {
    auto service = service_.lock();
    // Without a service the nudge counts as switched off. The gate is asked each time, so a
    // changed setting takes effect at once.
    return service && service->gate().disclosure_nudge_enabled();
  }
  explicit EngineCardNotices(std::weak_ptr<NotificationService> service)
      : service_(std::move(service)) {}

private:
  std::weak_ptr<NotificationService> service_;
};

} // namespace

NotificationKind notification_kind_of(CardKind kind) {
  switch (kind) {
  case CardKind::RecordingStarted: return NotificationKind::RecordingStarted;
  case CardKind::RecordingKept: return NotificationKind::RecordingKept;
  case CardKind::CallInProgress: return NotificationKind::CallInProgress;
  case CardKind::RecordingQuiet: return NotificationKind::RecordingQuiet;
  case CardKind::RecordingDiscardable: return NotificationKind::RecordingDiscardable;
  case CardKind::RecordingAutoStopped: return NotificationKind::RecordingAutoStopped;
  case CardKind::SummaryFailed: return NotificationKind::SummaryFailed;
  }
  // Reached only by a value that matches none of the cases above.
  return NotificationKind::RecordingStarted;
}

NotificationCard card_from_recording(const recording::NotificationCard& card) {
  NotificationData data;
  data.app_name = card.app_name;
  data.app_short_name = card.app_short_name;
  data.meeting_id = card.meeting_id;
  data.meeting_title = card.meeting_title;
  data.calendar_event_key = card.calendar_event_key;
  data.candidate_count = card.candidate_count;
  // An empty list leaves `actions` unset, so the card's JSON has no such key instead of an empty
  // array.
  if (!card.actions.empty()) {
    data.actions.emplace();
    for (const auto& action : card.actions)
      data.actions->push_back(NotificationAction{action.key, action.label});
  }
  data.join_url = card.join_url;
  data.scheduled_start = card.scheduled_start;
  data.scheduled_end = card.scheduled_end;
  data.discardable_reason = card.discardable_reason;
  // The one generation goes into one of two fields by its kind: session 8 sets
  // `session_generation` to 8, pending 3 sets `pending_generation` to 3, and the other field stays
  // unset.
  if (card.generation) {
    if (card.generation->kind == recording::GenerationRef::Kind::Session)
      data.session_generation = card.generation->value;
    else
      data.pending_generation = card.generation->value;
  }
  if (card.resume_link) data.resume_context = ResumeContext{*card.resume_link};
  return new_notification_card(notification_kind_of(card.kind), std::move(data));
}

NotificationCard no_auto_stop_card(const std::string& meeting_id, std::uint64_t generation,
                                   const std::optional<std::string>& title,
                                   const std::optional<std::string>& app) {
  NotificationData data;
  data.app_name = app;
  data.meeting_id = meeting_id;
  data.meeting_title = title;
  data.actions = std::vector<NotificationAction>{{"stop", "Stop recording"}};
  data.quiet_reason = "noAutoStop";
  // With the meeting id and this generation set, `card_keys_for` can find the nudge again as a
  // `RecordingQuiet` card.
  data.session_generation = generation;
  return new_notification_card(NotificationKind::RecordingQuiet, std::move(data));
}

void register_card_raiser_adapters(AppHandle& app) {
  app.manage<recording::SignalServices>(std::make_shared<RecordingCardServices>(app));
  // If no service is registered at this point, the weak pointer stays empty for good and the
  // disclosure nudge stays off.
  app.manage<engine::DesktopNotices>(
      std::make_shared<EngineCardNotices>(notification_service(app)));
}

} // namespace vorma::app::notifications
