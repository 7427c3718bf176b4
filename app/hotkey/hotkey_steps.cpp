#include "app/hotkey/hotkey_steps.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/screenshot/region_capture.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::hotkey {

namespace {

constexpr std::string_view kTarget = "vorma_app::hotkey";

// Runs `work` under the registration lock with the registry and the current
// settings, and tells the windows when the failed slots changed.
void run_step(AppHandle& app,
              const std::function<void(HotkeyRegistry&, const settings::Settings&)>& work) {
  auto registry = app.managed<HotkeyRegistry>();
  auto state = app.state();
  if (!registry || !state || !state->settings) return;
  std::lock_guard lock(registry->registration_lock());
  const HotkeyFailureSnapshot before = registry->failure_snapshot();
  work(*registry, *state->settings->snapshot());
  if (registry->failure_snapshot() != before)
    database::emit_db_invalidated(app, {database::DbDomain::Hotkeys});
}

void post_step(AppHandle& app, std::function<void(AppHandle&)> step) {
  auto posted = app.shell().post_ui_task([&app, step = std::move(step)] { step(app); });
  if (!posted) log::warn(kTarget, "Global hotkey change not queued: {}", posted.error().message);
}

std::optional<std::string> effective_agent_stop(const settings::Settings& settings) {
  return desired_accelerators(settings)[slot_index(HotkeyAction::AssistantStop)];
}

} // namespace

void register_all_hotkeys(AppHandle& app) {
  run_step(app, [](HotkeyRegistry& registry, const settings::Settings& settings) {
    registry.set_paused(false);
    const DesiredAccelerators desired = desired_accelerators(settings);
    for (HotkeyAction action : kHotkeyActions)
      registry.register_hotkey(action, desired[slot_index(action)]);
  });
}

void pause_hotkeys(AppHandle& app) {
  run_step(app, [](HotkeyRegistry& registry, const settings::Settings&) {
    registry.set_paused(true);
    for (HotkeyAction action : kHotkeyActions)
      registry.unregister_hotkey(action);
  });
}

void retry_failed_hotkeys(AppHandle& app) {
  run_step(app, [](HotkeyRegistry& registry, const settings::Settings&) {
    if (registry.paused()) return;
    for (HotkeyAction action : kHotkeyActions) {
      const HotkeySlot slot = registry.slot(action);
      // The accelerator that failed, not the settings' one: a change of the
      // settings arrives through its own step.
      if (const auto* failed = std::get_if<SlotFailed>(&slot))
        registry.register_hotkey(action, failed->accelerator);
    }
  });
}

void apply_hotkey_change(AppHandle& app, HotkeyAction action) {
  run_step(app, [action](HotkeyRegistry& registry, const settings::Settings& settings) {
    registry.register_hotkey(action, desired_accelerators(settings)[slot_index(action)]);
  });
}

void queue_register_all_hotkeys(AppHandle& app) { post_step(app, register_all_hotkeys); }

void queue_pause_hotkeys(AppHandle& app) { post_step(app, pause_hotkeys); }

void queue_hotkey_change(AppHandle& app, HotkeyAction action) {
  post_step(app, [action](AppHandle& app) { apply_hotkey_change(app, action); });
}

void retry_failed_hotkeys_task(AppHandle& app) {
  app.runtime().spawn([&app] { post_step(app, retry_failed_hotkeys); });
}

std::vector<HotkeyAction> changed_hotkey_actions(const settings::Settings& previous,
                                                 const settings::Settings& current) {
  std::vector<HotkeyAction> changed;
  if (previous.hotkey != current.hotkey) changed.push_back(HotkeyAction::RecordingToggle);
  if (previous.screenshot_hotkey != current.screenshot_hotkey)
    changed.push_back(HotkeyAction::Screenshot);
  if (previous.dictation_hotkey != current.dictation_hotkey)
    changed.push_back(HotkeyAction::Dictation);
  if (effective_agent_stop(previous) != effective_agent_stop(current))
    changed.push_back(HotkeyAction::AssistantStop);
  return changed;
}

void queue_hotkey_changes(AppHandle& app, const settings::Settings& previous,
                          const settings::Settings& current) {
  for (HotkeyAction action : changed_hotkey_actions(previous, current))
    queue_hotkey_change(app, action);
}

void screenshot_hotkey_pressed(AppHandle& app, std::string_view meeting_id) {
  if (!app.state()) return;
  auto began = screenshot::open_screenshot_overlays(app, std::string(meeting_id));
  if (!began)
    log::warn(kTarget, "Screenshot hotkey: begin_capture failed: {}", began.error().message);
}

} // namespace vorma::app::hotkey
