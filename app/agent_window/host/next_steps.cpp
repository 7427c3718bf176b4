#include "app/agent_window/host/next_steps.h"

#include "app/agent_window/host/core.h"

namespace vorma::app::agent_window {

AgentTurn shown_write_up(const AgentTurn& turn, std::string_view) { return turn; }
std::vector<OrderedJson> bubble_turn_snapshot(NextStepsStore&) { return {}; }
Result<TurnState> do_next_step(AppHandle&, const std::shared_ptr<TurnCore>&, std::string_view) {
  return fail(std::string(kStepGone));
}
Status skip_next_step(AppHandle&, TurnCore&, std::string_view) {
  return fail(std::string(kStepGone));
}
void clear_steps_for_meeting_off(AppHandle&, TurnCore&, std::string_view) {}
void clear_steps_for_new_meeting(AppHandle&, TurnCore&) {}

} // namespace vorma::app::agent_window
