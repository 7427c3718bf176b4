#include "app/agent_window/window/ear.h"

namespace vorma::app::agent_window {

void queue_ear_report(AppHandle&, WindowParts&, floating_window::EarReport) {}
void start_ear_drag(AppHandle&, WindowParts&) {}
void queue_replace_ear(AppHandle&, WindowParts&) {}
Status show_ear_window(AppHandle&) { return {}; }
void hide_ear(AppHandle&) {}
void save_ear_places(WindowParts&) {}

} // namespace vorma::app::agent_window
