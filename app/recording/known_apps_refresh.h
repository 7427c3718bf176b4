// Keeps the application's known-apps view in step with the "callApps"
// settings: built at start-up and again after every settings change.
//
//   refresh_known_apps(app, state->settings->snapshot()->call_apps);
#pragma once

#include "app/settings/settings_call_apps.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

// Builds the view of `call_apps` (registering its user apps in the handle's
// UserAppRegistry) and swaps it into the handle's KnownAppsRegistry; either
// is registered on the handle first when it is not there yet.
void refresh_known_apps(AppHandle& app, const settings::CallAppsSettings& call_apps);

} // namespace vorma::app::recording
