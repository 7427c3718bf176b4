// What changes the global shortcuts: short steps on the UI thread that
// register, pause, retry or change the registry's slots, and the calls other
// threads use to post them. Every step looks up the registry and the
// application state first and does nothing without either; when a step
// changes which slots failed, the windows hear `db:invalidated` ["hotkeys"].
//
//   queue_hotkey_change(app, HotkeyAction::Screenshot);   // from the settings listener
//   retry_failed_hotkeys_task(app);                       // the main window gained focus
#pragma once

#include <string_view>
#include <vector>

#include "app/hotkey/hotkey_registry.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::hotkey {

// The steps, run on the UI thread.
// Clears the pause and registers all four slots from the current settings.
void register_all_hotkeys(AppHandle& app);
// Sets the pause and gives back every registered shortcut; failed slots stay failed.
void pause_hotkeys(AppHandle& app);
// Unless paused, registers each failed slot again with the accelerator it holds.
void retry_failed_hotkeys(AppHandle& app);
// Registers one slot from the current settings, paused or not.
void apply_hotkey_change(AppHandle& app, HotkeyAction action);

// Posts a step to the UI thread; a refused post logs
// "Global hotkey change not queued: <error>" and the step is lost.
void queue_register_all_hotkeys(AppHandle& app);
void queue_pause_hotkeys(AppHandle& app);
void queue_hotkey_change(AppHandle& app, HotkeyAction action);
// Starts a task that posts retry_failed_hotkeys; returns at once.
void retry_failed_hotkeys_task(AppHandle& app);

// The actions whose accelerator differs between two settings, in the order
// the settings listener tests them: recording, screenshot, dictation, then
// the effective agentStop accelerator (none while the assistant window is off).
std::vector<HotkeyAction> changed_hotkey_actions(const settings::Settings& previous,
                                                 const settings::Settings& current);
// The settings listener's part: queue_hotkey_change for each of them.
void queue_hotkey_changes(AppHandle& app, const settings::Settings& previous,
                          const settings::Settings& current);

// The screenshot shortcut during a live meeting: opens the region-capture
// overlays for that meeting; a failure is only logged. Blocking, for a task.
void screenshot_hotkey_pressed(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::hotkey
