// The host's events with the windows: every turn update also brings the
// bubble up for its turn or leaves the ear a notice (see bubble.h).
//
//   parts.events = window_host_events(bubble_events(tick), window_parts);
#pragma once

#include <memory>

#include "app/agent_window/host/turn_core.h"

namespace vorma::app::agent_window {

struct WindowParts;

std::shared_ptr<HostEvents> window_host_events(std::shared_ptr<HostEvents> inner,
                                               std::weak_ptr<WindowParts> parts);

// Whether a turn brings the bubble up while it works: the questions typed,
// held or said to the assistant, once they are no longer quiet. A write-up
// after a meeting leaves a notice on the ear instead, and a next step runs
// from the bubble that is already up.
bool brings_bubble_up(const AgentTurn& turn);

} // namespace vorma::app::agent_window
