/*
 * Turns hotkey and tray events into calls on the session, the engine and the neighbouring import,
 * dictation, desktop and assistant hooks. A recording press passes a debounce and then does one
 * thing: refuse, stop, cancel a parked start or try a new one. Dictation uses press and release
 * together, with a record kept between them to tell a tap from push-to-talk. Screenshot, assistant
 * stop and link copying are handed to the runtime, so the caller does not wait for them. The two
 * block functions report why dictation cannot start.
 */
#include "app/recording/hotkey.h"

#include <memory>

#include "app/calendar/join_links.h"
#include "app/database/invalidation.h"
#include "app/download/download_state.h"
#include "app/engine/commands/start_commands.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/idle/idle_service.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kHotkeyTarget = "vorma_app::hotkey";
constexpr std::string_view kDictationTarget = "vorma_app::hotkey::dictation";
constexpr std::string_view kRecordingTarget = "vorma_app::recording";
constexpr std::string_view kTrayTarget = "vorma_app::tray";

// Asks the engine to stop without checking that something is live; callers that care check first.
void plain_stop(AppHandle& app) {
  if (auto engine = app.managed<engine::SpeechEngine>())
    engine->stop_session_any(engine::StopReason::User);
}

// Empty when no state or session registry exists, as well as when no meeting is live.
std::optional<std::string> live_meeting(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  return session::active_meeting_id(*state->session);
}

} // namespace

// The handler's view of the state's private parts.
struct HotkeyAccess {
  // Whether a press at `now` passes the debounce; an accepted press is stored.
  static bool accept_recording_press(HotkeyState& hotkeys) {
    // The clock is read under the lock, so two presses arriving together are judged one after the
    // other.
    std::lock_guard lock(hotkeys.recording_mutex_);
    const auto now = hotkeys.now();
    // Measured from the last accepted press, so rejected ones do not extend the wait. After a
    // press at 0 ms, one at 200 ms is dropped and one at 350 ms passes. A clock reading earlier
    // than the stored one is also rejected.
    if (const auto& last = hotkeys.last_accepted_press_;
        last && (now < *last || now - *last < kHotkeyHold))
      return false;
    hotkeys.last_accepted_press_ = now;
    return true;
  }

  static void dictation_press(AppHandle& app, HotkeyState& hotkeys) {
    // Held across the toggle, so a release arriving meanwhile finds the record.
    std::lock_guard lock(hotkeys.dictation_mutex_);
    // A record still present means the key has not been released, so a repeated press must not
    // toggle again.
    if (hotkeys.dictation_press_) return;
    auto dictation = engine::recording_neighbours_of(app).dictation;
    const auto at = hotkeys.now();
    // Read before the toggle, which changes it. The release needs to know whether this press
    // started dictation or ended it.
    const bool was_running = dictation->dictation_active();
    if (dictation->dictation_toggle(app)) toggle_feedback_hook(app);
    hotkeys.dictation_press_ = HotkeyState::DictationPress{
        .at = at, .toggle_took = hotkeys.now() - at, .started_session = !was_running};
  }

  static void dictation_release(AppHandle& app, HotkeyState& hotkeys) {
    std::optional<HotkeyState::DictationPress> press;
    {
      // Taking the record out makes a second release find nothing. The lock covers just this
      // exchange and is free again before the dictation hook is called.
      std::lock_guard lock(hotkeys.dictation_mutex_);
      press = std::exchange(hotkeys.dictation_press_, std::nullopt);
    }
    if (!press) return;
    // The toggle's own time is left out, so a slow start does not turn a tap into a hold. If the
    // toggle took 400 ms and the release comes 600 ms after the press, 200 ms count as held and
    // dictation keeps running.
    const auto held = hotkeys.now() - press->at - press->toggle_took;
    // A press that ended a running dictation has nothing left to end on release, however long the
    // key was held.
    const bool push_to_talk = press->started_session && held >= kHotkeyHold;
    log::info(kDictationTarget,
              "[dictation] hotkey released after {:.3f}s held (started_session={}, "
              "push_to_talk={})",
              std::chrono::duration<double>(held).count(), press->started_session, push_to_talk);
    if (push_to_talk && engine::recording_neighbours_of(app).dictation->end_dictation_hold(app))
      toggle_feedback_hook(app);
  }
};

namespace {

void recording_toggle(AppHandle& app) {
  // Runs ahead of the other checks, so a press that is later refused still starts a new debounce
  // period.
  if (!HotkeyAccess::accept_recording_press(hotkey_state(app))) {
    log::debug(kHotkeyTarget, "Hotkey press debounced");
    return;
  }
  auto state = app.state();
  if (!state || !state->session) return;
  auto imports = engine::recording_neighbours_of(app).imports;
  // When this is true, both the import refusal and the stop branch are skipped, and the press goes
  // on to the parked start and then to a new recording.
  const bool import_turn = imports->import_batch_on_meeting(app);
  const bool blocked = !import_turn && imports->import_blocks_recording(app);
  const bool live = !import_turn && session::active_meeting_id(*state->session).has_value();
  if (blocked) {
    log::info(kRecordingTarget, "Recording toggled: refused import=yes");
    (void)database::emit_to_windows(app, "import:blocked-record", nullptr);
    return;
  }
  if (live) {
    log::info(kRecordingTarget, "Stop requested: record toggle");
    plain_stop(app);
    toggle_feedback_hook(app);
    return;
  }
  // Tried before a new start, so that a press while a start is parked withdraws it. If nothing was
  // cancelled, the press carries on to start a recording.
  if (engine::cancel_parked_start(app)) {
    log::info(kRecordingTarget, "Recording toggled: parked start cancelled");
    toggle_feedback_hook(app);
    return;
  }
  // Started and NotStarted go on to the feedback hook; the other three outcomes return without it.
  switch (engine::start_recording_adhoc(app)) {
  case engine::StartOutcome::Started:
    log::info(kRecordingTarget, "Recording toggled: started");
    break;
  case engine::StartOutcome::NotStarted: break;
  case engine::StartOutcome::ImportBlocked:
  case engine::StartOutcome::Parked:
  case engine::StartOutcome::BeginRefused: return;
  }
  toggle_feedback_hook(app);
}

} // namespace

HotkeyState& hotkey_state(AppHandle& app) {
  if (auto registered = app.managed<HotkeyState>()) return *registered;
  app.manage(std::make_shared<HotkeyState>()); // a racing first use keeps one of the two
  // Looked up again instead of returning the object made above, since a racing caller's state may
  // be the one that was kept.
  return *app.managed<HotkeyState>();
}

// Dictation alone acts on a release; the other actions ignore it.
void on_hotkey_action(AppHandle& app, HotkeyAction action, KeyState key_state) {
  const bool pressed = key_state == KeyState::Pressed;
  switch (action) {
  case HotkeyAction::RecordingToggle:
    if (pressed) recording_toggle(app);
    return;
  case HotkeyAction::Dictation:
    if (pressed)
      HotkeyAccess::dictation_press(app, hotkey_state(app));
    else
      HotkeyAccess::dictation_release(app, hotkey_state(app));
    return;
  case HotkeyAction::Screenshot: {
    if (!pressed) return;
    auto meeting = live_meeting(app);
    if (!meeting) {
      log::info(kHotkeyTarget, "Screenshot hotkey pressed but no active recording — ignoring");
      return;
    }
    // The meeting id is fixed at the press and moved into the task, so the screenshot goes with
    // that meeting even if the recording ends before the task runs.
    app.runtime().spawn([&app, meeting = std::move(*meeting)] {
      engine::recording_neighbours_of(app).desktop->screenshot_hotkey_pressed(app, meeting);
    });
    return;
  }
  case HotkeyAction::AssistantStop:
    if (!pressed) return;
    app.runtime().spawn_blocking(
        [&app] { engine::recording_neighbours_of(app).assistant->stop_assistant(app); });
    return;
  }
}

// The order decides what one click ends: a parked start, then an import, then the engine session,
// stopping at the first that accepts. With nothing to cancel, the engine is asked to stop even
// when idle. Unlike the hotkey, this path has no debounce.
void tray_stop_recording(AppHandle& app) {
  if (!app.state()) return;
  if (engine::cancel_parked_start(app)) {
    log::info(kRecordingTarget, "Stop requested: parked start cancelled");
    return;
  }
  if (engine::recording_neighbours_of(app).imports->request_import_cancel(app)) return;
  plain_stop(app);
}

void spawn_copy_call_link(AppHandle& app, std::string meeting_id) {
  app.runtime().spawn([&app, meeting_id = std::move(meeting_id)] {
    if (auto copied = calendar::copy_join_link(app, meeting_id); !copied)
      log::info(kTrayTarget, "Tray: copy call link did nothing: {}", copied.error().message);
  });
}

std::optional<DictationBlock> dictation_block_by_session(AppHandle& app) {
  // The default answer, so a missing registry, a session still starting and a recording without an
  // open microphone are all reported this way.
  const DictationBlock meeting_active{"meetingActive", std::nullopt};
  auto state = app.state();
  if (!state || !state->session) return meeting_active;
  std::optional<DictationBlock> answer = meeting_active;
  // Only a live recording (not one still starting) can lend its microphone.
  if (session::active_meeting_id(*state->session)) {
    auto engine = app.managed<engine::SpeechEngine>();
    if (engine && engine->is_capturing_mic()) answer = std::nullopt;
  }
  // Checked last because it overrides the result above, including a block the live microphone had
  // just lifted.
  if (engine::recording_neighbours_of(app).assistant->is_listening())
    answer = DictationBlock{"agentListening", std::nullopt};
  return answer;
}

// The reason is the same on every path and only the stage varies. A finished, failed or idle
// download falls through to "warming", as does a missing state.
DictationBlock dictation_block_by_model(AppHandle& app) {
  auto state = app.state();
  if (!state) return {"notReady", "warming"};
  // Waiting for the onboarding counts as downloading: the models are not in
  // yet and nothing is loading them.
  switch (idle::model_download_status(*state).status) {
  case DownloadPhase::Status::Downloading:
  case DownloadPhase::Status::AwaitingOnboarding: return {"notReady", "downloading"};
  case DownloadPhase::Status::Idle:
  case DownloadPhase::Status::Complete:
  case DownloadPhase::Status::Failed: break;
  }
  return {"notReady", "warming"};
}

void toggle_feedback_hook(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->settings) return;
  // `hotkeyAudioFeedback` is read here; no sound is played in this build.
  (void)state->settings->snapshot();
}

} // namespace vorma::app::recording
