/*
 * Starts voice, listening, selection and presence in that order, with the window parts fetched
 * once and handed to those that take them. A later settings change goes to presence first and then
 * to voice. Without window parts both functions return before any of this.
 */
#include "app/agent_window/windows_start.h"

#include "app/agent_window/press.h"
#include "app/agent_window/selection.h"
#include "app/agent_window/voice/upkeep.h"
#include "app/agent_window/window/parts.h"
#include "app/agent_window/window/presence.h"

namespace vorma::app::agent_window {

void start_assistant_windows(AppHandle& app) {
  auto parts = window_parts(app);
  if (!parts) return;
  start_voice(app, parts);
  start_listening(app, parts);
  start_selection(app);
  start_presence(app, parts);
}

void assistant_windows_follow_settings(AppHandle& app, const settings::Settings& previous,
                                       const settings::Settings& current) {
  if (!window_parts(app)) return;
  presence_follow_settings(app, previous, current);
  voice_follow_settings(app, previous, current);
}

} // namespace vorma::app::agent_window
