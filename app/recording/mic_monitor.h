// The microphone monitor: one long-lived task that takes a baseline of who
// holds the microphone, starts the poller, and turns every settled change
// (debounced by `micMonitorDebounce`), every session change and every
// call-app edit into recording decisions. Started once at start-up; it ends
// only when its poller ends.
//
//   app.runtime().spawn_blocking([&app] { mic_monitor_loop(app); });
#pragma once

#include "app/recording/monitor_state.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

// One debounced reading: classify, order, track the recording's link, plan
// and carry out the actions.
void process_snapshot(MonitorState& state, const MicUsersSnapshot& snapshot);

// A session started, stopped or changed its counters.
void handle_session_change(MonitorState& state);

// The task body; returns when the poller ended.
void mic_monitor_loop(AppHandle& app);

} // namespace vorma::app::recording
