/*
 * Tries to connect to the desktop's windows and to the clipboard, each on its own, so one can fail
 * while the other works. A failed connection is logged and replaced by an unavailable form that
 * carries the error text, so all three services end up on the handle either way and callers learn
 * of the failure when they use them.
 */
#include "app/hotkey/desktop_input.h"

#include "app/frame/app_handle.h"
#include "platform/input/desktop_windows.h"
#include "platform/input/shell_clipboard.h"
#include "platform/input/system_clipboard.h"
#include "vorma-core/log.h"

namespace vorma::app::hotkey {

namespace {
constexpr std::string_view kTarget = "vorma_app::hotkey";
} // namespace

void start_desktop_input(AppHandle& app, const DesktopConnectors& connect) {
  std::shared_ptr<input::DesktopWindows> desktop;
  if (auto connected = connect.desktop()) {
    desktop = *connected;
  } else {
    log::warn(kTarget, "The desktop's windows are unavailable: {}", connected.error().message);
    desktop = input::unavailable_desktop(connected.error().message);
  }
  std::shared_ptr<input::SystemClipboard> clipboard;
  if (auto connected = connect.clipboard()) {
    clipboard = *connected;
  } else {
    log::warn(kTarget, "The clipboard is unavailable: {}", connected.error().message);
    clipboard = input::unavailable_clipboard(connected.error().message);
  }
  app.manage<input::DesktopWindows>(std::move(desktop));
  // Must come before the next line: this passes `clipboard` on by copy, and the move below leaves
  // it empty.
  app.manage<shell::Clipboard>(input::shell_clipboard_over(clipboard));
  app.manage<input::SystemClipboard>(std::move(clipboard));
}

void start_desktop_input(AppHandle& app) {
  start_desktop_input(
      app, {.desktop = input::connect_x11_desktop, .clipboard = input::connect_x11_clipboard});
}

} // namespace vorma::app::hotkey
