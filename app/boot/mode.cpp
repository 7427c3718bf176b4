/*
 * Chooses App only when both audio permissions are granted and onboarding is completed, and
 * Onboarding otherwise. The result goes to the session registry and the onboarding flag before any
 * setting is changed. The state's settings and session are used without a check, so both must be
 * set before the call.
 */
#include "app/boot/mode.h"

#include <chrono>

#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kTarget = "vorma_app::boot";
}

bool permission_granted(std::string_view status) {
  return status == "authorized" || status == "unmanaged";
}

BootMode resolve_boot_mode(shell::Shell& shell, AppState& state) {
  const auto started = std::chrono::steady_clock::now();
  const std::string mic = state.mic_permission();
  const std::string system = state.system_audio_permission();
  const bool onboarded = state.settings->snapshot()->onboarding_completed;
  const BootMode mode = permission_granted(mic) && permission_granted(system) && onboarded
                            ? BootMode::App
                            : BootMode::Onboarding;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  log::info(kTarget, "Boot: mic={}, sys={}, onboarded={} → {} (resolved in {})", mic, system,
            onboarded, boot_mode_name(mode), duration_text(elapsed));

  state.session->set_app_mode_flag(mode == BootMode::App);
  onboarding_flag().store(mode == BootMode::Onboarding);

  // `onboarded` is the value read before the reset. With mic "denied", system "authorized" and
  // onboarding completed, the mode is Onboarding and the setting becomes false; a first-time user
  // has nothing to reset and skips this.
  if (onboarded && mode == BootMode::Onboarding) {
    log::info(kTarget,
              "Boot: returning user entered Onboarding — resetting onboarding_completed to false");
    auto reset = state.settings->update_settings(
        Json{{"onboardingCompleted", false}, {"onboardedBefore", true}});
    // A failed write is only logged: the mode is already decided and recorded, so this start goes
    // on with Onboarding.
    if (!reset)
      log::warn(kTarget, "Boot: failed to persist onboarding_completed reset: {}",
                reset.error().message);
  }
  if (mode == BootMode::App) apply_app_mode_min_size(shell);
  return mode;
}

} // namespace vorma::app::boot
