/*
 * Turns one press into a stop, a start or a refusal. A running dictation is stopped first;
 * otherwise the start checks run in a fixed order and the first that objects gives the reason.
 * When none objects, a Start command carrying any microphone hold goes to the driver, and a failed
 * send ends in a refusal too. The driver's tier and the shown refusal are shared state, each
 * touched here under its own mutex.
 */
#include "app/dictation/dictation_toggle.h"

#include "app/dictation/dictation_panel.h"
#include "app/download/download_manager.h"
#include "app/download/download_state.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/hotkey.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::app::dictation {

namespace {

using Reason = DictationBlockedReason;

// Anything but the two named reasons becomes NotReady, and a stage other than "downloading" counts
// as Warming.
Reason from_block(const recording::DictationBlock& block) {
  if (block.reason == "meetingActive") return {Reason::Kind::MeetingActive, std::nullopt};
  if (block.reason == "agentListening") return {Reason::Kind::AgentListening, std::nullopt};
  return {Reason::Kind::NotReady,
          block.stage == "downloading" ? Reason::Stage::Downloading : Reason::Stage::Warming};
}

bool download_failed(const AppState& state) {
  if (!state.downloads || !state.downloads->state()) return false;
  return state.downloads->state()->snapshot().phase.status == DownloadPhase::Status::Failed;
}

// The tier the settings ask for, against the one the driver was loaded for.
std::optional<inference::AsrVariant> wanted_tier(const AppState& state) {
  // Without settings no tier is wanted, and the caller then skips the tier comparison.
  if (!state.settings) return std::nullopt;
  return inference::parse_asr_variant(
      settings::to_string(state.settings->snapshot()->asr_model_version));
}

void show_refusal(AppHandle& app, DictationManager& manager, Reason reason) {
  bool shown = false;
  {
    std::lock_guard lock(manager.refusal_mutex);
    shown = manager.shown_refusal.has_value();
  }
  // A second press while a refusal is up puts it away.
  if (shown)
    hide_dictation_panel(app);
  else
    refuse_dictation_start(app, manager, reason);
}

} // namespace

// A refusal by the last check can leave `meeting_mic` filled, so the caller has to drop it;
// dictation_toggle does so by keeping it in a local.
std::optional<DictationBlockedReason>
dictation_start_block(AppHandle& app, DictationManager& manager,
                      std::optional<engine::DictationHold>& meeting_mic) {
  auto state = app.state();
  if (!state) return Reason{Reason::Kind::NotReady, Reason::Stage::Warming};
  std::optional<inference::AsrVariant> tier;
  {
    std::lock_guard lock(manager.driver_mutex);
    if (manager.driver) tier = manager.driver->tier;
  }
  if (!tier) {
    // A failed download has to be asked about first, because from_block has no way to give
    // DownloadFailed.
    if (download_failed(*state)) return Reason{Reason::Kind::DownloadFailed, std::nullopt};
    return from_block(recording::dictation_block_by_model(app));
  }
  if (const auto wanted = wanted_tier(*state); wanted && *wanted != *tier)
    return Reason{Reason::Kind::NotReady, Reason::Stage::Updating};
  if (state->session && session::session_active_or_starting(*state->session)) {
    if (auto block = recording::dictation_block_by_session(app)) return from_block(*block);
    auto speech = app.managed<engine::SpeechEngine>();
    const bool mute = state->settings && state->settings->snapshot()->dictation_mute_meeting_mic;
    // Without an engine or a granted hold `meeting_mic` stays empty, and the start is refused as
    // MeetingActive.
    if (speech) meeting_mic = speech->hold_mic_for_dictation(mute);
    if (!meeting_mic) return Reason{Reason::Kind::MeetingActive, std::nullopt};
  }
  if (manager.listening.load() || engine::recording_neighbours_of(app).assistant->is_listening())
    return Reason{Reason::Kind::AgentListening, std::nullopt};
  return std::nullopt;
}

DictationBlockedReason dictation_not_queued_reason(AppHandle& app) {
  const auto block = recording::dictation_block_by_model(app);
  return {Reason::Kind::NotReady,
          block.stage == "downloading" ? Reason::Stage::Downloading : Reason::Stage::Warming};
}

bool dictation_toggle(AppHandle& app) {
  auto manager = dictation_manager(app);
  // A stop uses up the press, so no start check runs.
  if (force_stop_dictation(*manager)) return true;
  std::optional<engine::DictationHold> meeting_mic;
  if (auto reason = dictation_start_block(app, *manager, meeting_mic)) {
    show_refusal(app, *manager, *reason);
    return false;
  }
  {
    std::lock_guard lock(manager->refusal_mutex);
    manager->shown_refusal.reset();
  }
  // Raised before the command is queued, so dictation_active already answers true when the driver
  // can take the Start; a failed send lowers it again.
  manager->active.store(true);
  auto start = std::make_unique<StartDictation>();
  start->meeting_mic = std::move(meeting_mic);
  start->requested_at = Clock::now();
  if (send_dictation_command(*manager, std::move(start))) return true;
  manager->active.store(false);
  // The refusal was reset above, so this normally shows the new one instead of taking the put-away
  // path.
  show_refusal(app, *manager, dictation_not_queued_reason(app));
  return false;
}

bool AppRecordingDictationHooks::stop_dictation_if_listening(AppHandle&) {
  return force_stop_dictation(*manager_);
}

bool AppRecordingDictationHooks::end_dictation_hold(AppHandle&) {
  return force_stop_dictation(*manager_);
}

bool AppRecordingDictationHooks::dictation_active() { return manager_->active.load(); }

bool AppRecordingDictationHooks::dictation_toggle(AppHandle& app) {
  // The qualifier picks the free function; an unqualified name would find this member and call
  // itself forever.
  return dictation::dictation_toggle(app);
}

} // namespace vorma::app::dictation
