/*
 * Turns the main window's native events into events for the front end and calls on other services.
 * The installed handler owns one `MainWindowEvents`, whose switch deals with an event itself or
 * passes it to the focus or theme method. The services are plain functions that may be empty, and
 * the application state is looked up for each event that needs it, because an event can arrive
 * before the state is registered.
 */
#include "app/boot/main_window_events.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/database/invalidation.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/window_state.h"
#include "app/hotkey/hotkey_steps.h"
#include "app/idle/idle_manager.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "app/sync/real/sync_service.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kTarget = "vorma_app::boot::window";
constexpr std::string_view kIdleTarget = "vorma_app::idle";
} // namespace

// The idle manager and the sync service are looked up when a function is called, not when it is
// built, so this set can be made before either exists; a missing one is skipped.
MainWindowServices program_main_window_services() {
  MainWindowServices services;
  services.clear_idle_since = [](AppHandle& app) {
    if (auto manager = app.managed<idle::IdleManager>()) manager->clear_idle_since();
  };
  services.nudge_sync = [](AppHandle& app) {
    if (const auto state = app.state(); state && state->sync) state->sync->nudge();
  };
  services.retry_failed_hotkeys = [](AppHandle& app) { hotkey::retry_failed_hotkeys_task(app); };
  services.import_paths = [](AppHandle& app, const std::vector<std::filesystem::path>& paths) {
    engine::admit_import_paths(app, paths);
  };
  return services;
}

void emit_bool_event(AppHandle& app, std::string_view event, bool value) {
  (void)database::emit_to_windows(app, event, OrderedJson(value));
}

void MainWindowEvents::on_main_window_event(shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  switch (event.kind) {
  case Kind::Resized: {
    auto window = app_.shell().window(kMainWindowLabel);
    const bool maximized = window && window->is_maximized().value_or(false);
    // The remembered state starts as false, so the first resize of a window that is not maximized
    // sends nothing.
    if (maximized == maximized_) return;
    maximized_ = maximized;
    emit_bool_event(app_, "window:maximized", maximized);
    return;
  }
  case Kind::CloseRequested:
    // The window goes out of sight; the process and its services stay.
    event.prevent_close = true;
    // The close is already prevented at this point, so a missing window or a failed hide changes
    // nothing about that.
    if (auto window = app_.shell().window(kMainWindowLabel)) (void)window->hide();
    return;
  case Kind::Focused: on_focus(event.focused); return;
  case Kind::FileDrop:
    // The function and the paths are copied into the job, since the event belongs to the caller
    // and may be gone when the job runs. `app` is only referenced and must outlive the job.
    app_.runtime().spawn_blocking(
        [&app = app_, import = services_.import_paths, paths = event.paths] {
          if (import) import(app, paths);
        });
    return;
  case Kind::ThemeChanged: on_theme(event.theme); return;
  }
}

void MainWindowEvents::on_focus(bool gained) {
  emit_bool_event(app_, "window:focus-changed", gained);
  const auto state = app_.state();
  // Without the state a focus change still reaches the pages, but it is neither logged nor passed
  // to the idle manager.
  if (state) {
    if (gained && services_.clear_idle_since) services_.clear_idle_since(app_);
    log::debug(kIdleTarget, "IdleManager: window focus = {}", gained);
  }
  if (!gained) return;
  if (state && services_.nudge_sync) services_.nudge_sync(app_);
  if (services_.retry_failed_hotkeys) services_.retry_failed_hotkeys(app_);
}

// Sends on each theme change, even when the result is the same as before: with a Light preference,
// a desktop that turns dark still sends "light".
void MainWindowEvents::on_theme(shell::Theme theme) {
  const auto state = app_.state();
  if (!state || !state->settings) return;
  const auto preference = state->settings->snapshot()->color_scheme_preference;
  const std::string resolved = settings::resolve_theme(
      preference, [theme] { return std::optional<bool>(theme == shell::Theme::Dark); });
  (void)database::emit_to_windows(app_, "theme:resolved", OrderedJson(resolved));
}

// The handler's shared pointer keeps the `MainWindowEvents` alive as long as the handler itself.
// The events object holds `app` by reference, so the handle must outlive it.
Status install_main_window_event_handler(AppHandle& app, MainWindowServices services) {
  auto window = app.shell().window(kMainWindowLabel);
  if (!window) return fail("Failed to watch the main window: it is not open");
  auto events = std::make_shared<MainWindowEvents>(app, std::move(services));
  VORMA_TRY(window->set_event_handler(
      [events](shell::WindowEvent& event) { events->on_main_window_event(event); }));
  log::debug(kTarget, "Main window event handler installed");
  return {};
}

} // namespace vorma::app::boot
