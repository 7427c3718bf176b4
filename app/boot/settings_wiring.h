// What the rest of the program does when the settings change: the change
// listener and the write-failure listener that start-up adds to the settings
// store once the application state is registered.
//
//   wire_settings_listeners(app);   // after app.register_state(state)
#pragma once

#include "vorma-core/clock.h"

namespace vorma::app {
class AppHandle;
namespace settings {
struct Settings;
}
} // namespace vorma::app

namespace vorma::app::boot {

// Reacts to one installed change. When onboarding has just been completed,
// or after onboarding the local model's use or the wanted voice pack changed,
// it asks the download manager to start; when onboarding has just been
// completed and the process does not yet run as the application, it switches
// to it: the session registry's mode flag, the published boot mode and the
// onboarding flag, then `app:onboarding-completed` to the windows and the
// focus keeper for the main window (`sleeper` paces it). A new transcription
// tier whose packs are installed reloads the engine (or owes the reload while
// a session is active or starting); a new saved system output moves a
// running capture to it.
// When the last consumer of the built-in model goes while its server runs,
// the run in the summary slot is cancelled and the server stopped
// ("server-stop-settings"); a change of the models or of the built-in
// model's use releases the summaries the yield gate holds. The tray menu,
// which shows settings, is rebuilt.
void on_settings_changed(AppHandle& app, const settings::Settings& previous,
                         const settings::Settings& current, Sleeper& sleeper = real_sleeper());

// Adds `on_settings_changed` to the change listeners of the registered state's
// settings store, and a write-failure listener that sends each failure's text
// to the windows as `settings:persist-failed`. Without a registered state it
// logs an error and adds nothing.
void wire_settings_listeners(AppHandle& app, Sleeper& sleeper = real_sleeper());

} // namespace vorma::app::boot
