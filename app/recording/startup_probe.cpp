#include "app/recording/startup_probe.h"

#include <bit>

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/call_prompt.h"
#include "app/recording/outlook.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kTarget = "vorma_app::recording::startup_probe";

bool session_idle(AppState& state) {
  if (!state.session) return false;
  return !session::session_active_or_starting(*state.session) &&
         !state.session->pending().has_pending_start();
}

// The short name the card shows for a built-in app; user apps have none.
std::optional<std::string> short_name_of(std::string_view key) {
  const auto index = known_app_index(key);
  if (!index) return std::nullopt;
  return std::string(known_call_apps()[*index].short_label);
}

} // namespace

void startup_call_probe(AppHandle& app, const std::optional<CaptureUsers>& probe) {
  if (!probe) return;
  const auto view = known_apps_snapshot(app);
  const MicUsers users = classify_mic_users(*view, probe->ids);
  if (users.entries.empty()) return;

  auto state = app.state();
  if (!state || !session_idle(*state)) return;

  AppSet wanted = 0;
  for (const auto& entry : users.entries)
    if (behaviour_for(*view, entry.app) != Behaviour::Off) wanted |= session::app_bit(entry.app);
  const auto chosen = detected_call_app(*view, wanted);
  if (!chosen) return;
  const std::string* label = nullptr;
  for (const auto& entry : users.entries)
    if (entry.app == *chosen && (label == nullptr || entry.name < *label)) label = &entry.name;

  // Apps set to "off" are claimed too, so they count as handled for this sighting.
  const AppSet fresh = shared_mic_users(app)->claim_prompt_apps(users.apps);
  if (fresh == 0) return;

  log::info(kTarget, "Startup: call in progress — prompting for {}", *label);
  raise_call_prompt(app, app_label_in_list(*view, *chosen),
                    known_app_label(view->registry.get(), *chosen), describe_detected_apps(users),
                    fresh);
}

void raise_call_prompt(AppHandle& app, std::string display_name, std::string key,
                       AppSummary summary, AppSet new_apps) {
  spawn_call_prompt(
      app, CallPrompt{std::move(display_name), short_name_of(key), std::move(summary), new_apps});
}

std::uint32_t auto_stop_grace_seconds(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->settings) return 1;
  return state->settings->snapshot()->auto_stop_grace_period;
}

} // namespace vorma::app::recording
