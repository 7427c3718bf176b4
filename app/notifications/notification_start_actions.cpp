// The card actions that start a recording: a meeting card's "join" and
// "record", and a call card's acceptance. Each runs as one task on the
// blocking pool, since the start and the link lookups read the library.

#include <utility>

#include <fmt/format.h>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/notifications/click_neighbours.h"
#include "app/notifications/internal/click_steps.h"
#include "app/notifications/notification_actions.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

using engine::StartOrigin;
using engine::StartRequest;
using internal::kJoinTarget;

// "Scheduled(\"id\")", "PromptedCandidate(\"id\")", "Fresh", "Auto".
std::string intent_text(const StartRequest& request) {
  switch (request.kind) {
  case StartRequest::Kind::Scheduled: return fmt::format("Scheduled({:?})", request.meeting_id);
  case StartRequest::Kind::Prompted:
    return fmt::format("PromptedCandidate({:?})", request.meeting_id);
  case StartRequest::Kind::Fresh: return "Fresh";
  case StartRequest::Kind::Auto: return "Auto";
  }
  return "Auto";
}

// Starts the recording the join asks for, unless the slot is taken or the
// meeting is opted out of recording.
void decide_join_recording(AppHandle& app, const std::optional<std::string>& meeting_id) {
  ClickNeighbours& neighbours = click_neighbours(app);
  if (recording_slot_taken(app)) {
    bool import_refused = false;
    if (neighbours.import_blocks_recording(app) && !neighbours.import_batch_on_meeting(app)) {
      log::info(internal::kRecordingTarget, "Recording asked for: refused import=yes");
      (void)database::emit_to_windows(app, "import:blocked-record", OrderedJson(nullptr));
      import_refused = true;
    }
    log::info(kJoinTarget, "Notification: join clicked mid-session, opening URL only import={}",
              import_refused);
    return;
  }
  if (neighbours.opted_out(app, meeting_id)) {
    log::info(kJoinTarget, "Notification: join clicked on an opted-out meeting, opening URL only");
    return;
  }
  (void)neighbours.start_recording_for_meeting(app, meeting_id, StartOrigin::OfferedReminder);
}

// The link the meeting has now, which may have moved since the card was made;
// the card's own copy only when none can be read.
void open_join_link(AppHandle& app, const NotificationCard& card) {
  const std::optional<std::string> raw = card.data.join_url;
  if (!card.data.meeting_id) {
    log::warn(kJoinTarget, "Notification join: missing meeting_id on meeting.starting join action");
    log::warn(kJoinTarget, "Notification: meeting.starting join action fired without join_url");
    return;
  }
  const std::string& id = *card.data.meeting_id;
  if (app.state()) {
    auto live = click_neighbours(app).join_link(app, id);
    if (!live)
      log::error(kJoinTarget, "Notification join: failed to resolve the link for {}: {}", id,
                 live.error().message);
    else if (*live)
      return open_url_logged(app, **live);
  }
  log::warn(kJoinTarget, "Notification join: no live link for {}, falling back to raw URL", id);
  if (raw)
    open_url_logged(app, *raw);
  else
    log::warn(kJoinTarget, "Notification: meeting.starting join action fired without join_url");
}

void run_record(AppHandle& app, const NotificationCard& card) {
  const std::optional<std::string>& id = card.data.meeting_id;
  ClickNeighbours& neighbours = click_neighbours(app);
  if (recording_slot_taken(app) || neighbours.opted_out(app, id)) {
    log::info(kJoinTarget,
              "Notification: record clicked on a card that can't start, surfacing event");
    internal::show_main_window(app);
    if (id) internal::emit_meeting_navigate(app, *id);
    return;
  }
  (void)neighbours.start_recording_for_meeting(app, id, StartOrigin::User);
}

} // namespace

bool recording_slot_taken(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->session) return false;
  if (state->session->pending().has_pending_start()) return true;
  bool occupied = false;
  {
    auto session = state->session->lock_session();
    occupied = session::active_or_starting(*session);
  }
  // A phone import at its last file gives way to a recording start.
  return occupied && !click_neighbours(app).import_batch_on_meeting(app);
}

namespace internal {

void join_from_card(AppHandle& app, const NotificationCard& card) {
  app.runtime().spawn_blocking([&app, card] {
    decide_join_recording(app, card.data.meeting_id);
    open_join_link(app, card);
  });
}

void record_from_card(AppHandle& app, const NotificationCard& card) {
  app.runtime().spawn_blocking([&app, card] { run_record(app, card); });
}

void accept_call(AppHandle& app, const NotificationCard& card, bool fresh) {
  std::optional<std::string> app_name = card.data.app_name;
  std::optional<std::string> app_key = card.data.app_key;
  const std::optional<std::string>& id = card.data.meeting_id;
  StartRequest intent = fresh ? StartRequest::fresh()
                        : id  ? StartRequest::prompted(*id)
                              : StartRequest::automatic();
  log::info(kClickEffectsTarget, "Notification: call-in-progress accepted, intent {}, app {}",
            intent_text(intent), debug_text(app_name));
  // A new call of its own: the call is no longer offered as that meeting.
  if (fresh && id) recording::shared_mic_users(app)->forget_prompts_for(*id);
  // The start refuses by itself while a session is active or an import blocks.
  app.runtime().spawn_blocking([&app, intent = std::move(intent), app_name = std::move(app_name),
                                app_key = std::move(app_key)]() mutable {
    (void)click_neighbours(app).manual_start(app, std::move(intent), std::move(app_name),
                                             std::move(app_key), StartOrigin::OfferedCall);
  });
}

} // namespace internal
} // namespace vorma::app::notifications
