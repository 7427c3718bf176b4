// Everything a dictation session reaches outside itself, as one interface:
// the clock, the settings and the recording state, the target application,
// the panel and its events, the audio (mute, microphone, chimes), the models'
// preparation, the listen refusals, and the finishing's clean-up, delivery
// and storage. The application's form calls the real services; a test's form
// records what the session hands over.
//
//   AppSessionHost host(app, manager);
//   run_session(parts, host, std::move(start));
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dictation/chime.h"
#include "app/dictation/cleanup.h"
#include "app/dictation/clipboard_delivery.h"
#include "app/dictation/dictation_events.h"
#include "app/dictation/dictation_store.h"
#include "app/dictation/internal/audio_source.h"
#include "app/dictation/session_clock.h"
#include "app/dictation/target_app.h"
#include "app/settings/settings.h"
#include "vorma-engine/dictation/dictation_bundle.h"

namespace vorma::app::dictation::internal {

class SessionHost : public SessionClock {
public:
  // --- the application
  virtual bool has_state() = 0;
  // The current settings; defaults without an application state.
  virtual std::shared_ptr<const settings::Settings> settings() = 0;
  virtual bool session_active_or_starting() = 0;
  virtual std::optional<std::string> recording_meeting_id() = 0;

  // --- the target
  virtual std::optional<DictationTarget> bring_sticky_forward() = 0;
  virtual std::optional<DictationTarget> frontmost_target() = 0;
  virtual void warm_app_icon(const DictationTarget& target) = 0;
  virtual std::optional<std::optional<std::string>> cached_app_icon(const DictationTarget&) = 0;
  // The settings after the target's overrides, and the panel's choices.
  virtual EffectiveDictationSettings resolve_settings(const settings::Settings& settings,
                                                      const std::string* app_id) = 0;
  virtual PanelChoices choose(const EffectiveDictationSettings& effective,
                              std::optional<DictationVariant> variant_choice,
                              std::optional<DictationDestination> destination_choice,
                              settings::DictationPanelMode panel_mode) = 0;

  // --- the panel
  virtual void emit(const DictationEvent& event) = 0;
  virtual void emit_if_current(std::uint64_t epoch, const DictationEvent& event) = 0;
  virtual std::uint64_t show_panel() = 0;
  virtual void hide_panel_if_current(std::uint64_t epoch) = 0;
  // On a thread of its own: waits, then hides while `epoch` is current.
  virtual void hide_panel_later(std::uint64_t epoch, std::chrono::milliseconds wait) = 0;
  // Posted to the UI thread; `armed` tells the later disarm whether Escape
  // was registered.
  virtual void post_escape_arm(std::shared_ptr<std::atomic<bool>> armed) = 0;
  virtual void post_escape_disarm(std::shared_ptr<std::atomic<bool>> armed) = 0;

  // --- audio
  virtual bool mute_other_audio(const std::atomic<bool>& still_active) = 0;
  virtual void restore_output_mute(bool muted_by_dictation) = 0;
  // The text of a failure is the capture's own sentence.
  virtual Result<std::unique_ptr<AudioSource>> open_mic(const settings::Settings& settings) = 0;
  virtual void play_chime(Chime chime) = 0;

  // --- models
  virtual void
  arm_vocabulary(std::shared_ptr<const settings::Settings> settings,
                 const std::optional<std::string>& meeting_id,
                 const std::shared_ptr<vorma::engine::dictation::DictationBundle>& bundle) = 0;
  // The built-in model server is not running and this computer can run it.
  virtual bool local_server_startable() = 0;
  virtual void kick_local_server() = 0;

  // --- a listen request while dictating
  virtual void refuse_listen(ListenCommand& command) = 0;

  // --- finishing
  virtual bool capture_is_live() = 0;
  virtual std::optional<std::string> run_cleanup(const CleanupRequest& request) = 0;
  virtual DeliveryOutcome deliver(const DeliveryRequest& request,
                                  const std::function<void(std::string_view)>& mark_phase) = 0;
  virtual void restore_clipboard(bool stored) = 0;
  // Closes the clipboard promise still held (also on an unwind).
  virtual void end_clipboard() = 0;
  virtual Result<std::string> store(const NewDictation& dictation) = 0;
  virtual void prune() = 0;
};

} // namespace vorma::app::dictation::internal
