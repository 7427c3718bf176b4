// The session host of the running application: each operation is the real
// service's, reached through the application handle and its state.
//
//   AppSessionHost host(app, manager);
#pragma once

#include <memory>

#include "app/dictation/internal/session_host.h"

namespace vorma::app::dictation::internal {

// Implements the SessionHost interface over the application handle, so a session written against
// the interface needs no knowledge of the handle. It has no lock of its own, and the lazily made
// clipboard session is the state that changes between calls.
class AppSessionHost final : public SessionHost {
public:
  AppSessionHost(AppHandle& app, std::shared_ptr<DictationManager> manager);
  ~AppSessionHost() override;

  Clock::time_point now() override { return Clock::now(); }
  // Blocks the calling thread for at least `duration`.
  void sleep(std::chrono::milliseconds duration) override;

  bool has_state() override;
  std::shared_ptr<const settings::Settings> settings() override;
  bool session_active_or_starting() override;
  std::optional<std::string> recording_meeting_id() override;

  std::optional<DictationTarget> bring_sticky_forward() override;
  std::optional<DictationTarget> frontmost_target() override;
  void warm_app_icon(const DictationTarget& target) override;
  std::optional<std::optional<std::string>> cached_app_icon(const DictationTarget&) override;
  EffectiveDictationSettings resolve_settings(const settings::Settings& settings,
                                              const std::string* app_id) override {
    return resolve_app_settings(settings, app_id);
  }
  PanelChoices choose(const EffectiveDictationSettings& effective,
                      std::optional<DictationVariant> variant_choice,
                      std::optional<DictationDestination> destination_choice,
                      settings::DictationPanelMode panel_mode) override {
    return panel_choices(effective, variant_choice, destination_choice, panel_mode);
  }

  void emit(const DictationEvent& event) override;
  void emit_if_current(std::uint64_t epoch, const DictationEvent& event) override;
  std::uint64_t show_panel() override;
  void hide_panel_if_current(std::uint64_t epoch) override;
  void hide_panel_later(std::uint64_t epoch, std::chrono::milliseconds wait) override;
  // `armed` is shared because the posted task writes it after this call has returned; pass the
  // same flag to post_escape_disarm().
  void post_escape_arm(std::shared_ptr<std::atomic<bool>> armed) override;
  void post_escape_disarm(std::shared_ptr<std::atomic<bool>> armed) override;

  bool mute_other_audio(const std::atomic<bool>& still_active) override;
  void restore_output_mute(bool muted_by_dictation) override;
  // On success the caller owns the source, which holds its own share of the audio system and does
  // not refer back to this host.
  Result<std::unique_ptr<AudioSource>> open_mic(const settings::Settings& settings) override;
  void play_chime(Chime chime) override;

  void
  arm_vocabulary(std::shared_ptr<const settings::Settings> settings,
                 const std::optional<std::string>& meeting_id,
                 const std::shared_ptr<vorma::engine::dictation::DictationBundle>& bundle) override;
  // Starts nothing. kick_local_server() itself repeats only the check for a local model, not the
  // running and capability checks made here.
  bool local_server_startable() override;
  void kick_local_server() override;

  void refuse_listen(ListenCommand& command) override;

  bool capture_is_live() override;
  std::optional<std::string> run_cleanup(const CleanupRequest& request) override;
  DeliveryOutcome deliver(const DeliveryRequest& request,
                          const std::function<void(std::string_view)>& mark_phase) override;
  void restore_clipboard(bool stored) override;
  void end_clipboard() override;
  Result<std::string> store(const NewDictation& dictation) override;
  void prune() override;

private:
  // The reference is valid until end_clipboard(), so fetch it anew for each operation instead of
  // keeping it.
  ClipboardSession& clip();

  // Not owned. The application must outlive this host and also the timers and UI tasks posted from
  // it, which keep the address.
  AppHandle& app_;
  // Shared so that a posted escape task can keep the manager alive after the host is gone.
  std::shared_ptr<DictationManager> manager_;
  // Null before the first clip() and again after end_clipboard(); go through clip() rather than
  // reading it directly.
  std::unique_ptr<ClipboardSession> clip_;
};

} // namespace vorma::app::dictation::internal
