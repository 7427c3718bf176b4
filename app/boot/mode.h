// Whether the front end opens the application or the onboarding, decided once
// per start from the two audio permissions and the onboarding setting. A user
// who finished onboarding but has lost a permission goes through it again as a
// returning user.
//
//   const BootMode mode = resolve_boot_mode(app.shell(), *state);
#pragma once

#include "app/boot/window.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::boot {

// A permission counts as granted when it is exactly "authorized" or "unmanaged".
bool permission_granted(std::string_view status);

// Decides the mode, records it in the session registry and the onboarding
// flag, resets onboarding for a returning user without a permission, and
// raises the main window's minimum size in App mode. Publishing the mode to
// the boot-mode cell is the caller's last step, after the state is registered.
BootMode resolve_boot_mode(shell::Shell& shell, AppState& state);

} // namespace vorma::app::boot
