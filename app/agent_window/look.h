// The ear's look: one line of what the assistant is doing, computed from the
// host, the settings and the recording session, sent to the ear and the
// bubble ("agent:ear") and answering `agent_ear_look`; each sending also
// refreshes the tray's assistant indicator.
//
//   refresh_ear_look(app);                    // returns at once
//   std::optional<OrderedJson> look = ear_look(app);
#pragma once

#include <optional>

#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// None without the application state or while the assistant is off.
std::optional<OrderedJson> ear_look(AppHandle& app);
// Computes the look and emits it under the look lock, as a task.
void refresh_ear_look(AppHandle& app);

} // namespace vorma::app::agent_window
