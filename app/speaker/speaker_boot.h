// What start-up and shutdown do for speaker identification: the services on
// the application handle, the received-row worker's first batch, and the reaction to a changed
// suggestion setting.
//
//   register_speaker_services(app);                  // before the state is joined
//   VORMA_TRY(start_row_maybes_worker(app, state));  // a start-up service row
#pragma once

#include "app/settings/settings.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::speaker {

// The live speaker services, the recording's speaker work and the
// per-meeting hooks of deletion.
void register_speaker_services(AppHandle& app);

// A task that queues the received meetings of the last 14 days for the worker.
void queue_recent_received(AppHandle& app);

// `knownSpeakerSuggestions` changed: the row candidates are stale; with
// "suggestOnly" the recent received meetings are queued again.
void on_suggestion_setting_changed(AppHandle& app, const settings::Settings& previous,
                                   const settings::Settings& current);

} // namespace vorma::app::speaker
