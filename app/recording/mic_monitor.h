// The microphone monitor: one long-lived task that takes a baseline of who
// holds the microphone, starts the poller, and turns every settled change
// (debounced by `micMonitorDebounce`), every session change and every
// call-app edit into recording decisions. Started once at start-up, on its
// own thread; it ends only when its poller ends.
//
//   start_mic_monitor(app);            // the boot row
//   MicMonitor monitor(app, running);  // tests drive the steps with a fake clock
//   monitor.on_message(snapshot);
//   monitor.on_tick();
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "app/recording/capture_reader.h"
#include "app/recording/mic_poller.h"
#include "app/recording/monitor_actions.h"
#include "app/recording/monitor_state.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

// One debounced reading: classify, order, track the recording's link, plan
// and carry out the actions.
void process_snapshot(MonitorState& state, const MicUsersSnapshot& snapshot);
// `process_snapshot` after the classification.
void process_mic_users(MonitorState& state, MicUsers users, const MicUsersSnapshot& snapshot);

// A session started, stopped or changed its counters.
void handle_session_change(MonitorState& state);
// What a session change plans, given this look at the session.
std::vector<MonitorAction> session_change_actions(const MonitorState& state,
                                                  const std::optional<TrackingReport>& link);

// `seconds` × 1000 truncated; negative gives 0; 1000 ms without settings.
std::chrono::milliseconds debounce_window(std::optional<double> seconds);

// Where the poller starts from: the baseline's endpoint records and snapshot.
struct PollerSeed {
  EndpointMap endpoints;
  MicUsersSnapshot snapshot;
};

// The monitor's steps. `mic_monitor_loop` only waits and calls them; tests
// call them directly with `state().now` replaced.
class MicMonitor {
public:
  MicMonitor(AppHandle& app, std::shared_ptr<std::atomic<bool>> running);

  MonitorState& state() { return state_; }
  const std::shared_ptr<std::atomic<bool>>& running() const { return running_; }

  // The start lines and one retried reading, classified and published.
  PollerSeed take_baseline(const MicDetection& detection);
  // The baseline's log line, publish and recent unknown apps.
  void adopt_baseline(MicUsers users, const MicUsersSnapshot& snapshot);
  void poller_failed_to_start(std::string_view error);
  // The poller runs: the baseline becomes the current users.
  void polling_active();

  // A poller reading, held until the debounce deadline of the first one.
  void on_message(MicUsersSnapshot snapshot);
  // Serves, in random order, whatever is due now: the debounced reading, the
  // grace deadline, a session change, a call-app edit.
  void on_tick();
  // The poller's channel closed: a held reading is processed at once.
  void on_channel_closed();
  // Grace dropped (its mute lifted), users cleared, running flag cleared.
  void end();

  // How long the loop may wait before something falls due, at most `longest`.
  MonitorClock::duration wait_budget(MonitorClock::duration longest) const;
  bool has_pending() const { return pending_.has_value(); }

private:
  struct Pending {
    MicUsersSnapshot snapshot;
    MonitorClock::time_point deadline;
  };

  MonitorState state_;
  std::shared_ptr<std::atomic<bool>> running_;
  MicUsers baseline_;
  MicUsersSnapshot baseline_snapshot_;
  std::optional<Pending> pending_;
  std::minstd_rand random_;
};

// The task body; returns when the poller ended. `running` is the poller's
// flag: clearing it ends the poller at its next turn and so the loop.
void mic_monitor_loop(AppHandle& app);
void mic_monitor_loop(AppHandle& app, std::shared_ptr<std::atomic<bool>> running);

// Starts the loop once, on its own thread (it runs for the life of the
// process, so it stays off the blocking pool).
Status start_mic_monitor(AppHandle& app);
// Ends the poller and waits for the loop, for an orderly teardown of a
// handle (tests); the monitor does not start again.
void stop_mic_monitor(AppHandle& app);

} // namespace vorma::app::recording
