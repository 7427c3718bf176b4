#include "app/agent_window/answer/streamed_answer.h"

// Stand-in bodies until the streamed answer is written.
namespace vorma::app::agent_window {

FedPiece StreamedAnswer::feed(std::string_view piece) {
  written_ += piece;
  return {std::string(piece), {}, false, false};
}
void StreamedAnswer::reset() { written_.clear(); }

TurnAnswer compose_turn_answer(StreamedAnswer answer, TurnOutcome outcome) {
  TurnAnswer parts;
  if (outcome.kind == OutcomeKind::Answered) parts.body = answer.written_;
  parts.outcome = std::move(outcome);
  return parts;
}

} // namespace vorma::app::agent_window
