// The ear window's placement: the page's fit reports, the user's drags with
// the remembered place per display (`assistant-ear.json`), and putting the
// ear back where it was left. Window work runs on the UI thread.
//
//   queue_ear_report(app, parts, EarWants{.seq = 3, .width = 120});   // agent_ear_fit
//   start_ear_drag(app, parts);                                       // agent_ear_drag
#pragma once

#include "app/agent_window/host/events.h"
#include "app/floating_window/ear_report.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct WindowParts;

// Queues the report onto the UI thread (the fit handshake).
void queue_ear_report(AppHandle& app, WindowParts& parts, floating_window::EarReport report);
// Hides the bubble and starts following a drag of the ear.
void start_ear_drag(AppHandle& app, WindowParts& parts);
// Queues putting the ear at its newest saved place of a present display, or
// back inside its display's work area.
void queue_replace_ear(AppHandle& app, WindowParts& parts);
// Shows the ear window when it exists.
Status show_ear_window(AppHandle& app);
// Hides the ear window when it exists (logged on failure).
void hide_ear(AppHandle& app);
// Writes the places when they changed since they were last written.
void save_ear_places(WindowParts& parts);

} // namespace vorma::app::agent_window
