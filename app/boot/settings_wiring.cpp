#include "app/boot/settings_wiring.h"

#include "app/boot/welcome.h"
#include "app/boot/window.h"
#include "app/database/invalidation.h"
#include "app/download/download_manager.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/speaker_boot.h"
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
} // namespace

void on_settings_changed(AppHandle& app, const settings::Settings& previous,
                         const settings::Settings& current, Sleeper& sleeper) {
  speaker::on_suggestion_setting_changed(app, previous, current);
  if (previous.onboarding_completed || !current.onboarding_completed) return;
  auto state = app.state();
  if (!state) return;
  if (state->downloads) request_download_start(state->downloads->requests());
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
  settings::emit_persist_failures(*state->settings, app);
  log::info(kWiringTarget, "Settings change listeners registered");
}

} // namespace vorma::app::boot
