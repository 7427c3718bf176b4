/*
 * Carries out a press on a notification card, choosing the work by the card's kind and the id of
 * the pressed button. A press that no branch finishes brings up the main window. Stopping or
 * resuming a session and queuing a summary go to the blocking pool, with copies of what they need,
 * because the card is gone by the time they run. The session generation stored on a card travels
 * with the stop, resume and discard requests. Apart from the clicks, the code also reads a
 * meeting's title for a card and opens web links.
 */
#include "app/notifications/notification_actions.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "app/boot/window.h"
#include "app/calendar/join_links.h"
#include "app/database/invalidation.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/notifications/click_neighbours.h"
#include "app/notifications/internal/click_steps.h"
#include "app/notifications/notification_decline.h"
#include "app/notifications/product_links.h"
#include "app/settings/store.h"
#include "platform/shell/opener.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::notifications {
namespace {

using internal::kClickActionsTarget;
using internal::kClickEffectsTarget;
using internal::show_main_window;

void stop_quiet_recording(AppHandle& app, const NotificationData& data) {
  // Without a generation the stop could not be tied to the session the card was raised for, so the
  // press is dropped.
  if (!data.session_generation) {
    log::warn(kClickEffectsTarget,
              "Notification: recording-quiet stop with no session generation \u2014 ignoring");
    return;
  }
  const std::uint64_t generation = *data.session_generation;
  log::info(kClickEffectsTarget,
            "Notification: recording-quiet stop scoped to session generation {}", generation);
  internal::spawn_session_stop(app, generation);
}

void resume_from_card(AppHandle& app, const NotificationData& data) {
  // All three values are dereferenced below; a card that lacks one is ignored without a log line.
  if (!data.meeting_id || !data.session_generation || !data.resume_context) return;
  if (!app.state()) return;
  log::info(kClickEffectsTarget, "Notification: resume clicked for {} gen {}", *data.meeting_id,
            *data.session_generation);
  // Copies the values out of the card, which does not live until the task runs. `mutable` lets the
  // copied id be moved on into the call.
  app.runtime().spawn_blocking([&app, id = *data.meeting_id, context = *data.resume_context,
                                generation = *data.session_generation]() mutable {
    click_neighbours(app).resume_recording(app, std::move(id), context, generation);
  });
}

void retry_summary(AppHandle& app, const std::string& meeting_id) {
  log::info(kClickEffectsTarget, "Notification: summary retry clicked for {}", meeting_id);
  if (!app.state()) return;
  // `meeting_id` refers into the card, so the closure takes its own copy; `app` is held by
  // reference and must outlive the task.
  app.runtime().spawn_blocking(
      [&app, meeting_id] { click_neighbours(app).queue_meeting_summary(app, meeting_id); });
}

// Turns one of the assistant's switches on through the settings update path;
// a refusal or a failed write is logged and reported by the store itself.
void switch_setting_on(AppHandle& app, const char* key) {
  const auto state = app.state();
  // With no settings store yet, the press changes nothing and leaves no log line.
  if (!state || !state->settings) return;
  (void)settings::update_and_broadcast(app, *state->settings, Json{{key, true}});
}

} // namespace

namespace internal {

// The `{:?}` format quotes and escapes the text, so in a log a missing value (None) differs from
// the text "None", which gets quotes.
std::string debug_text(const std::optional<std::string>& value) {
  return value ? fmt::format("{:?}", *value) : std::string("None");
}

void show_main_window(AppHandle& app) { boot::ensure_main_window_on_screen(app.shell()); }

// The payload is the bare id as a JSON string. The result of the send is dropped, so the caller
// does not learn of a failure.
void emit_meeting_navigate(AppHandle& app, const std::string& meeting_id) {
  (void)database::emit_to_windows(app, "meeting:navigate", OrderedJson(meeting_id));
}

void spawn_session_stop(AppHandle& app, std::uint64_t generation) {
  if (!app.state()) return;
  // A stop joins the session's worker threads: never on the caller's thread.
  app.runtime().spawn_blocking([&app, generation] {
    // Looked up when the task runs, not when it is queued; if no engine is registered by then,
    // nothing is stopped.
    if (auto engine = app.managed<engine::SpeechEngine>())
      engine->stop_session(generation, engine::StopReason::User);
  });
}

} // namespace internal

// A `return` in the switch ends the press, while a `break` goes on to the last line, which shows
// the main window. A new kind has to pick one of the two on purpose. `card` is a by-value copy
// that lives until this call returns, so anything queued from here must copy what it uses.
void apply_notification_click(AppHandle& app, NotificationCard card,
                              std::optional<std::string> action_id) {
  // Ids are compared whole; an id a kind does not know is a click on the body.
  const std::string action = action_id.value_or(std::string());
  const NotificationData& data = card.data;
  switch (card.kind) {
  case NotificationKind::MeetingStarting:
    if (action == "join") return internal::join_from_card(app, card);
    if (action == "record") return internal::record_from_card(app, card);
    // The window is asked for first because the navigate event goes to windows; a card without a
    // meeting id only brings the window up.
    show_main_window(app);
    if (data.meeting_id) internal::emit_meeting_navigate(app, *data.meeting_id);
    return;
  case NotificationKind::CallInProgress:
    // The two recording buttons take the same path and differ only in `fresh`. "choose" starts
    // nothing here: it shows the window and sends it an event with a null payload.
    if (action == "start") return internal::accept_call(app, card, /*fresh=*/false);
    if (action == "record_adhoc") return internal::accept_call(app, card, /*fresh=*/true);
    if (action == "choose") {
      log::info(kClickEffectsTarget, "Notification: call-in-progress choose-meeting clicked");
      show_main_window(app);
      (void)database::emit_to_windows(app, "record:choose", OrderedJson(nullptr));
      return;
    }
    break;
  case NotificationKind::RecordingStarted:
    // When `decline_from_card` answers false, the press is not finished: the next test does not
    // match and the main window comes up.
    if (action == "decline" && decline_from_card(app, card)) return;
    if (action == "unlink") return unlink_from_card(app, card);
    break;
  case NotificationKind::RecordingUnlinked:
    if (action == "undo") return undo_unlink_from_card(app, card);
    break;
  case NotificationKind::RecordingQuiet:
    if (action == "stop") return stop_quiet_recording(app, data);
    break;
  case NotificationKind::RecordingDiscardable:
    // Both values are dereferenced below, so a discard press on a card that lacks one is handled
    // like a press on the body and discards nothing.
    if (action == "discard" && data.meeting_id && data.session_generation) {
      log::info(kClickEffectsTarget, "Notification: discard clicked for {} gen {}",
                *data.meeting_id, *data.session_generation);
      click_neighbours(app).update_discard_prompt(app, *data.meeting_id, *data.session_generation,
                                                  /*keep=*/false);
      return;
    }
    break;
  case NotificationKind::RecordingAutoStopped:
    // Its body leaves the main window where it is.
    if (action == "resume") resume_from_card(app, data);
    return;
  case NotificationKind::SummaryFailed:
    // A retry on a card without a meeting id cannot be queued and shows the main window instead.
    if (action == "retry" && data.meeting_id) return retry_summary(app, *data.meeting_id);
    break;
  case NotificationKind::UpdateAvailable:
    // "restart" counts only for an available update. The fall-through shares "changelog" between
    // both kinds, and any other press on either leaves the main window alone.
    if (action == "restart") return click_neighbours(app).schedule_restart(app);
    [[fallthrough]];
  case NotificationKind::UpdateInstalled:
    if (action == "changelog") open_url_logged(app, changelog_url());
    return;
  case NotificationKind::AgentProposal:
    // Any press on the proposal, its body too, is a yes to the assistant.
    switch_setting_on(app, "agentWindowEnabled");
    // Without application state the switch above did nothing either, so the two steps are skipped
    // together.
    if (app.state()) click_neighbours(app).presence_show(app, /*focus=*/false);
    return;
  case NotificationKind::AgentLeft:
    // Only the button changes the setting; a press on the body does nothing and does not raise the
    // main window.
    if (action == "keep") switch_setting_on(app, "agentWindowKeepOnScreen");
    return;
  // No button is handled for these kinds, so any press on them shows the main window.
  case NotificationKind::RecordingKept:
  case NotificationKind::RecordingDisclosure:
  case NotificationKind::NotificationTest: break;
  }
  show_main_window(app);
}

// An empty result covers a failed read, an unknown meeting and a meeting without a title. Only the
// failed read is logged, and the caller cannot tell the three apart.
std::optional<std::string> card_meeting_title(database::DbPool& db, std::string_view meeting_id) {
  auto meeting = meetings::fetch_meeting(db, meeting_id);
  if (!meeting) {
    log::warn(kClickActionsTarget, "card title read failed meeting={}: {}", meeting_id,
              meeting.error().message);
    return std::nullopt;
  }
  // The outer value says whether the read worked, the inner one whether the meeting was found.
  if (!*meeting) return std::nullopt;
  return (*meeting)->title;
}

void open_url_logged(AppHandle& app, const std::string& url) {
  // Links on cards come from calendar invitations anyone can send: nothing
  // but a web address reaches the desktop's handler.
  if (!calendar::is_web_address(url)) {
    log::error(kClickActionsTarget, "Failed to open URL {}: not an http or https address", url);
    return;
  }
  auto opener = app.managed<shell::Opener>();
  if (!opener) {
    log::error(kClickActionsTarget, "Failed to open URL {}: no web browser is available", url);
    return;
  }
  // `opened` is declared inside the condition so that its error is still at hand for the log line;
  // a failure goes no further than the log.
  if (auto opened = opener->open_url(url); !opened)
    log::error(kClickActionsTarget, "Failed to open URL {}: {}", url, opened.error().message);
}

} // namespace vorma::app::notifications
