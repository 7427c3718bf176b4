#include "app/recording/monitor_actions.h"

namespace vorma::app::recording {

MonitorPlan plan_monitor_actions(AppSet, AppSet, bool, const std::optional<TrackingReport>&) {
  return {};
}
void run_monitor_actions(MonitorState&, const std::vector<MonitorAction>&, const MicUsers&,
                         const std::optional<TrackingReport>&) {}
void check_hold_ended(MonitorState&) {}
void expire_grace(MonitorState& state) { state.grace.reset(); }
void cancel_grace(MonitorState& state, const std::string&) { state.grace.reset(); }
void mic_monitor_action(MonitorState&, AppSet, const MicUsers&) {}

} // namespace vorma::app::recording
