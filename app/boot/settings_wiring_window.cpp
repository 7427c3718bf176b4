/*
 * Applies the start-at-login choice, then works out the theme and sends it to the windows, each
 * only when its own setting changed.
 */
#include "app/boot/settings_wiring_window.h"

#include <optional>
#include <string>

#include "app/autostart/autostart.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/window_state.h"
#include "app/settings/settings.h"
#include "platform/shell/shell.h"
#include "vorma-core/json.h"

namespace vorma::app::boot {

void on_window_settings_changed(AppHandle& app, const settings::Settings& previous,
                                const settings::Settings& current,
                                const settings::DesktopDarkProbe& desktop) {
  if (previous.launch_at_login != current.launch_at_login)
    autostart::apply_autostart(app, current.launch_at_login);
  // Returns from the whole function, so a step that has nothing to do with the theme belongs above
  // this line.
  if (previous.color_scheme_preference == current.color_scheme_preference) return;
  // The theme the main window shows now; a window that cannot tell defers to the desktop.
  const settings::DesktopDarkProbe window_theme = [&app, &desktop]() -> std::optional<bool> {
    if (auto window = app.shell().window(kMainWindowLabel))
      if (auto theme = window->theme()) return *theme == shell::Theme::Dark;
    // Reached when the main window is missing or reports no theme. An empty probe is not called;
    // `resolve_theme` then gets no answer.
    return desktop ? desktop() : std::nullopt;
  };
  const std::string resolved =
      settings::resolve_theme(current.color_scheme_preference, window_theme);
  (void)database::emit_to_windows(app, "theme:resolved", OrderedJson(resolved));
}

} // namespace vorma::app::boot
