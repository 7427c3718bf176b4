#include "app/agent_window/runner/runner.h"

// Stand-in bodies until the runner is written.
namespace vorma::app::agent_window {

TurnOutcome run_agent_turn(RunInputs&, StreamedAnswer&) {
  return TurnOutcome::failed("The assistant has no command to run.");
}
TurnAnswer stream_answer(RunInputs inputs, bool may_decline) {
  StreamedAnswer answer(inputs.speak, may_decline);
  TurnOutcome outcome = run_agent_turn(inputs, answer);
  return compose_turn_answer(std::move(answer), std::move(outcome));
}

} // namespace vorma::app::agent_window
