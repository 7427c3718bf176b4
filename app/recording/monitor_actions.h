// What the microphone monitor does about a change: planning the actions from
// the apps before and after and the recording's call link, then carrying them
// out (automatic start or prompt for arrivals, dropping a parked start whose
// call left, arming, holding and expiring the automatic stop's grace, the
// nudge when an unlinked recording's microphone falls silent).
//
//   auto plan = plan_monitor_actions(state.current.apps, next.apps, state.grace.has_value(), link);
//   run_monitor_actions(state, plan.actions, next, link);
//   check_hold_ended(state);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/recording/monitor_state.h"
#include "app/recording/outlook.h"

namespace vorma::app::recording {

struct MonitorAction {
  enum class Kind : std::uint8_t {
    GraceLinkChanged,
    Departed,
    GraceReturned,
    ArmGrace,
    MicEmptyUnlinked,
    Arrived,
  };
  Kind kind = Kind::Arrived;
  std::string meeting_id;       // ArmGrace, MicEmptyUnlinked
  std::uint64_t generation = 0; // ArmGrace, MicEmptyUnlinked
  AppSet apps = 0;              // Arrived: arrivals; MicEmptyUnlinked: previous apps
  bool operator==(const MonitorAction&) const = default;
};

struct MonitorPlan {
  std::vector<MonitorAction> actions;
  AppSet arrivals = 0;
  AppSet departures = 0;
};

// `link` is the session link snapshot of this look (`track_mic_event`).
MonitorPlan plan_monitor_actions(AppSet previous, AppSet next, bool grace_armed,
                                 const std::optional<TrackingReport>& link);

void run_monitor_actions(MonitorState& state, const std::vector<MonitorAction>& actions,
                         const MicUsers& next, const std::optional<TrackingReport>& link);

// Ends a held grace at once when the hold is no longer wanted.
void check_hold_ended(MonitorState& state);

// The grace timer reached its deadline.
void expire_grace(MonitorState& state);

// Drops the grace and lifts the grace mute, logging
// "Mic monitor: grace cancelled link=<link>".
void cancel_grace(MonitorState& state, const std::string& link);

// The decision for arrivals nothing holds: automatic start, prompt or nothing.
void mic_monitor_action(MonitorState& state, AppSet arrivals, const MicUsers& users);

} // namespace vorma::app::recording
