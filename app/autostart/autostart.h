// Keeps the start-at-login entry in step with the `launchAtLogin` setting.
// Applied at every start, so that an enabled entry always names the
// executable that runs now, and whenever the setting changes.
//
//   apply_autostart(app, settings.launch_at_login);  // on the blocking pool
#pragma once

namespace vorma::shell {
class LaunchAtLogin;
}

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::autostart {

// Enabling writes the entry again even when it exists; disabling removes an
// existing entry and leaves a missing one alone (nothing is logged then).
// Failures are logged, never retried, and leave the setting as it is.
void apply_autostart(shell::LaunchAtLogin& entry, bool enable);

// The same over the entry registered on `app` (`shell::LaunchAtLogin`);
// without one nothing happens.
void apply_autostart(AppHandle& app, bool enable);

} // namespace vorma::app::autostart
