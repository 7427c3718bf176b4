#include "app/agent_window/ear_presence.h"

#include "app/agent_window/assistant_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/store.h"

namespace vorma::app::agent_window {

void presence_show(AppHandle& app, bool focus) {
  if (!app.state()) return;
  // The request runs after the caller's own work (a card first switches the
  // agent window on), so the switch is read when the request runs.
  app.runtime().spawn([&app, focus] {
    const auto state = app.state();
    if (!state || !state->settings || !state->assistant) return;
    if (!state->settings->snapshot()->agent_window_enabled) return;
    state->assistant->show_bubble(app, focus);
  });
}

} // namespace vorma::app::agent_window
