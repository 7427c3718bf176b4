#include "app/frame/window_commands.h"

#include "platform/shell/shell.h"

namespace vorma::app {

CommandResult window_minimize_command(CommandContext& call) {
  if (auto window = call.window()) (void)window->minimize();
  return Json(nullptr);
}

CommandResult window_close_command(CommandContext& call) {
  // As the window manager's close button: the main window hides instead.
  if (auto window = call.window()) (void)window->request_close();
  return Json(nullptr);
}

CommandResult window_toggle_maximize_command(CommandContext& call) {
  auto window = call.window();
  if (!window) return Json(nullptr);
  const Result<bool> maximized = window->is_maximized();
  if (maximized.value_or(false))
    (void)window->unmaximize();
  else
    (void)window->maximize();
  return Json(nullptr);
}

CommandResult window_is_maximized_command(CommandContext& call) {
  auto window = call.window();
  return Json(window && window->is_maximized().value_or(false));
}

CommandResult permissions_open_keyboard_settings_command(CommandContext&) { return Json(nullptr); }

CommandResult permissions_request_accessibility_command(CommandContext&) { return Json(true); }

CommandResult app_get_environment_command(CommandContext&) { return Json("production"); }

} // namespace vorma::app
