#include "app/boot/settings_wiring.h"

#include <variant>

#include "app/activity/activity_log.h"
#include "app/agent_window/assistant_host.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/windows_start.h"
#include "app/boot/settings_wiring_window.h"
#include "app/boot/welcome.h"
#include "app/boot/window.h"
#include "app/database/invalidation.h"
#include "app/dictation/dictation_store.h"
#include "app/download/download_manager.h"
#include "app/download/engine_reload.h"
#include "app/engine/in_process/model_loading.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/hotkey/hotkey_steps.h"
#include "app/llm/llm_server.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/yield_gate_task.h"
#include "app/notifications/notifications.h"
#include "app/recording/call_apps_signal.h"
#include "app/recording/device_commands.h"
#include "app/recording/known_apps_refresh.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/local_llm_use.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/speaker_boot.h"
#include "app/tray/tray_events.h"
#include "app/tray/tray_refresh.h"
#include "vorma-core/clock.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kWiringTarget = "vorma_app::settings::wiring";
constexpr std::string_view kBootTarget = "vorma_app::boot";

void switch_to_app_mode(AppHandle& app, session::SessionRegistry& registry, Sleeper& sleeper) {
  log::info(kBootTarget, "Onboarding completed — transitioning to app mode");
  registry.set_app_mode_flag(true);
  publish_boot_mode(true);
  onboarding_flag().store(false);
  (void)database::emit_to_windows(app, "app:onboarding-completed", Json(nullptr));
  // The welcome page would open in the browser here and take the focus; the
  // keeper brings the main window back once if it loses it. It sleeps between
  // its checks, so it stays off the runtime's few workers.
  app.runtime().spawn_blocking(
      [&app, &sleeper] { reclaim_main_window_focus(app.shell(), sleeper); });
}
// No consumer needs the built-in model any more: whatever runs in the
// summary slot goes, then the server. Stopping waits for the child process,
// so it runs on the blocking pool.
void stop_unused_local_model(AppHandle& app, llm::SummarizationState& summaries,
                             std::shared_ptr<llm::LlamaServer> server) {
  log::info(kWiringTarget, "No local LLM consumer remains — stopping llama-server");
  const llm::TakeOutcome taken = llm::take_out_for_settings(summaries);
  if (!std::holds_alternative<llm::NothingTaken>(taken)) summaries.release_task();
  llm::cancel_summaries_for_llm_change(app, taken);
  llm::kick_summary_queue(summaries, app);
  app.runtime().spawn_blocking([&app, server = std::move(server)] {
    llm::stop_llama_server(*server);
    activity::record_activity(
        app,
        activity::local_server_entry(activity::ActivityReason::ServerStopSettings, now_seconds()));
  });
}

// The summaries' part of a change: the built-in model stopped when its last
// consumer went, and the held summaries re-examined when the models changed.
void on_summary_settings_changed(AppHandle& app, const settings::Settings& previous,
                                 const settings::Settings& current) {
  auto state = app.state();
  if (!state || !state->summary_queue) return;
  const bool used_local = settings::uses_local_llm(previous);
  const bool uses_local = settings::uses_local_llm(current);
  if (used_local && !uses_local && state->local_model &&
      llm::llama_server_is_running(*state->local_model))
    stop_unused_local_model(app, *state->summary_queue, state->local_model);
  const bool models_changed = previous.llm.profiles != current.llm.profiles ||
                              previous.llm.summary_profile_id != current.llm.summary_profile_id;
  if (models_changed || used_local != uses_local)
    llm::refresh_queued_summary_plan(*state->summary_queue, app);
}

// The assistant's gate follows the experimental switch while the program runs,
// and the bubble learns which assistant answers when its set-up changed.
void on_assistant_settings_changed(AppHandle& app, const settings::Settings& previous,
                                   const settings::Settings& current) {
  auto state = app.state();
  if (!state || !state->assistant) return;
  if (previous.experimental.assistant != current.experimental.assistant)
    state->assistant->set_enabled(app, current.experimental.assistant);
  if (previous.agents != current.agents) agent_window::resolve_agent_profile(app);
  agent_window::assistant_windows_follow_settings(app, previous, current);
}

// The voice pack is fetched only when both are on.
bool voice_pack_wanted(const settings::Settings& s) {
  return s.agent_voice_pack_wanted && s.experimental.assistant;
}

// The download manager plans its second batch again when onboarding has just
// been completed and, after onboarding, when the choice of optional packs (the
// local model, the voice pack) changed.
void on_download_settings_changed(AppHandle& app, const settings::Settings& previous,
                                  const settings::Settings& current) {
  if (!current.onboarding_completed) return;
  const bool just_completed = !previous.onboarding_completed;
  const bool optional_packs_changed =
      settings::uses_local_llm(previous) != settings::uses_local_llm(current) ||
      voice_pack_wanted(previous) != voice_pack_wanted(current);
  if (!just_completed && !optional_packs_changed) return;
  if (auto state = app.state(); state && state->downloads)
    request_download_start(state->downloads->requests());
}

// The engine's model load reads the transcription tier. A reload waits for
// the new tier's packs: without them the load would fail and leave no model
// set at all, so the models-ready listener reloads once they are installed.
void on_engine_settings_changed(AppHandle& app, const settings::Settings& previous,
                                const settings::Settings& current) {
  if (previous.asr_model_version == current.asr_model_version) return;
  auto state = app.state();
  if (!state || !state->downloads) return;
  const std::string_view tier = settings::to_string(current.asr_model_version);
  if (!engine::models_ready_for_variant(*state->downloads, tier)) {
    log::info(kWiringTarget,
              "asrModelVersion is now {}; its models are not installed yet — the engine reloads "
              "once they are",
              tier);
    return;
  }
  restart_engine_or_defer(app_reload_context(app));
}

} // namespace

void on_settings_changed(AppHandle& app, const settings::Settings& previous,
                         const settings::Settings& current, Sleeper& sleeper) {
  recording::refresh_known_apps(app, current.call_apps);
  // The monitor reclassifies what is on the microphone at once.
  if (previous.call_apps != current.call_apps)
    recording::call_apps_change_signal(app)->wake.notify();
  // The microphone a live recording should use may have changed.
  recording::call_detection_hooks(app).poke_mic_follow(app);
  speaker::on_suggestion_setting_changed(app, previous, current);
  on_summary_settings_changed(app, previous, current);
  hotkey::queue_hotkey_changes(app, previous, current);
  on_window_settings_changed(app, previous, current);
  on_assistant_settings_changed(app, previous, current);
  // The menu shows settings (the assistant's switches, which meetings are offered).
  tray::refresh_tray_menu(app);
  notifications::on_notification_settings_changed(app, previous.notifications,
                                                  current.notifications);
  if (previous.dictation_retention_days != current.dictation_retention_days)
    dictation::prune_dictations_in_background(app);
  on_engine_settings_changed(app, previous, current);
  // A running capture moves to the newly saved output (unless the user picked
  // one for it from the recording's menu).
  if (previous.system_audio_output != current.system_audio_output)
    recording::apply_saved_output_to_capture(app);
  on_download_settings_changed(app, previous, current);
  if (previous.onboarding_completed || !current.onboarding_completed) return;
  auto state = app.state();
  if (!state) return;
  if (state->session && state->session->app_mode_flag() != session::AppMode::App)
    switch_to_app_mode(app, *state->session, sleeper);
}

void wire_settings_listeners(AppHandle& app, Sleeper& sleeper) {
  auto state = app.state();
  if (!state || !state->settings) {
    log::error(kWiringTarget, "settings::wiring::setup called before AppState was mounted");
    return;
  }
  state->settings->add_change_listener(
      [&app, &sleeper](const settings::Settings& previous, const settings::Settings& current) {
        on_settings_changed(app, previous, current, sleeper);
      });
  state->settings->add_problem_listener(
      [&app](const std::string& message) { tray::report_settings_persist_failure(app, message); });
  log::info(kWiringTarget, "Settings change listeners registered");
}

} // namespace vorma::app::boot
