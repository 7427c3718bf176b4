/*
 * Chooses the shortcut facility for the running shell, wraps it in a registry on the application
 * handle and posts the first registration. Later key events run from the facility through the
 * registry's sink into the recording code. No failure stops start-up: an unreachable facility
 * becomes one that refuses each shortcut with a reason.
 */
#include "app/hotkey/hotkey_boot.h"

#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/hotkey/hotkey_registry.h"
#include "app/hotkey/hotkey_steps.h"
#include "app/recording/hotkey.h"
#include "platform/input/global_shortcuts.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

#include <fmt/core.h>

namespace vorma::app::hotkey {

namespace {

constexpr std::string_view kTarget = "vorma_app::hotkey";

// The recording side's desktop hook for the screenshot shortcut.
class HotkeyDesktopHooks final : public engine::RecordingDesktopHooks {
public:
  void screenshot_hotkey_pressed(AppHandle& app, std::string_view meeting_id) override {
    // The `hotkey::` qualifier matters: the bare name would find this method first and call itself
    // without end.
    hotkey::screenshot_hotkey_pressed(app, meeting_id);
  }
};

} // namespace

std::shared_ptr<input::GlobalShortcuts> shortcuts_for_shell(std::string_view backend,
                                                            const ConnectShortcuts& connect) {
  // Only the desktop shell stands on an X display the user types on.
  if (backend != "gtk")
    return input::unavailable_shortcuts(
        fmt::format("the {} shell has no desktop keyboard", backend));
  auto connected = connect();
  if (connected) return *connected;
  log::warn(kTarget, "Global hotkeys unavailable: {}", connected.error().message);
  return input::unavailable_shortcuts(connected.error().message);
}

void start_global_hotkeys(AppHandle& app, std::shared_ptr<input::GlobalShortcuts> shortcuts) {
  if (!shortcuts)
    shortcuts = shortcuts_for_shell(app.shell().backend_name(), input::connect_x11_shortcuts);
  // The sink keeps `app` by reference and runs on later key events, so the handle must outlive the
  // registered shortcuts.
  app.manage(std::make_shared<HotkeyRegistry>(
      std::move(shortcuts), [&app](HotkeyAction action, recording::KeyState state) {
        recording::on_hotkey_action(app, action, state);
      }));
  app.manage<engine::RecordingDesktopHooks>(std::make_shared<HotkeyDesktopHooks>());
  // Posted last, so the registry and the hook are in place before the registration step can run.
  queue_register_all_hotkeys(app);
}

} // namespace vorma::app::hotkey
