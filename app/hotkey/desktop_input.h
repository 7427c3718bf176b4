// The desktop's windows and clipboard on the application handle, for
// dictation's target application, paste and clipboard delivery, and for the
// shell's copy of a link.
//
//   start_desktop_input(app);   // once at start-up
#pragma once

#include <functional>
#include <memory>

#include "vorma-core/error.h"

namespace vorma::input {
class DesktopWindows;
class SystemClipboard;
} // namespace vorma::input

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::hotkey {

struct DesktopConnectors {
  std::function<Result<std::shared_ptr<input::DesktopWindows>>()> desktop;
  std::function<Result<std::shared_ptr<input::SystemClipboard>>()> clipboard;
};

// Registers `input::DesktopWindows`, `input::SystemClipboard` and a
// `shell::Clipboard` over the latter. Whatever shell runs, the display named
// by $DISPLAY is the one the user types into; without one the unavailable
// forms are registered with the connection's error.
void start_desktop_input(AppHandle& app, const DesktopConnectors& connect);
void start_desktop_input(AppHandle& app);

} // namespace vorma::app::hotkey
