// How the global shortcuts start: the facility for the running shell, the
// registry on the application handle, the screenshot shortcut's hook for the
// recording side, and the first full registration posted to the UI thread.
//
//   start_global_hotkeys(app);   // once, after the state is registered
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::input {
class GlobalShortcuts;
}

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::hotkey {

using ConnectShortcuts = std::function<Result<std::shared_ptr<input::GlobalShortcuts>>()>;

// The X11 facility under the desktop shell ("gtk"); under any other shell
// (the loopback one), or when the X server cannot be reached, a facility that refuses every
// shortcut with the reason (each configured action then reports it).
std::shared_ptr<input::GlobalShortcuts> shortcuts_for_shell(std::string_view backend,
                                                            const ConnectShortcuts& connect);

// Registers the registry over `shortcuts` (the running shell's when null)
// and the screenshot hook, then posts register_all_hotkeys.
void start_global_hotkeys(AppHandle& app,
                          std::shared_ptr<input::GlobalShortcuts> shortcuts = nullptr);

} // namespace vorma::app::hotkey
