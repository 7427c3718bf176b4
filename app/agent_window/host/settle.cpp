/*
 * Turns the result of a finished run into the final state of its turn. settle_turn clears the
 * progress fields of the working turn, then looks for a decline, then for an answer, and last goes
 * by the outcome's kind. outcome_text supplies the body for outcomes that show a sentence.
 */
#include "app/agent_window/host/settle.h"

#include <utility>

#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kSettleTarget = "vorma_app::agent_window::record::settle";

constexpr std::string_view kSuperseded =
    "Another meeting started before this finished, so there is nothing to show.";
constexpr std::string_view kExitedWithoutStatus = "The assistant exited without a status.";

} // namespace

std::string outcome_text(const TurnOutcome& outcome) {
  switch (outcome.kind) {
  case OutcomeKind::Busy: return "The assistant is already working on something.";
  case OutcomeKind::Stopped: return "Stopped.";
  case OutcomeKind::ExitTimedOut:
    return "The assistant stopped writing but did not exit, so it was stopped.";
  case OutcomeKind::Superseded: return std::string(kSuperseded);
  case OutcomeKind::Failed:
  case OutcomeKind::NoOutput: {
    // A failure always says something, even when the child left only white space.
    std::string text(inference::vocab::unicode::trim_white_space(outcome.text));
    return text.empty() ? std::string(kExitedWithoutStatus) : text;
  }
  case OutcomeKind::Answered:
  case OutcomeKind::Unready:
  case OutcomeKind::Notice: break;
  }
  return outcome.text;
}

AgentTurn settle_turn(AgentTurn working, TurnAnswer answer) {
  // Fields not reset below, such as the id and the question, carry over from the working turn.
  AgentTurn settled = std::move(working);
  // Progress ends with the run; only an answer brings its own fields.
  settled.voicing.reset();
  settled.phase.reset();
  settled.tool.reset();
  settled.doing.reset();
  settled.declined = false;
  settled.cause.reset();
  settled.spoken.reset();
  settled.written_is_spoken = false;
  settled.next_steps.clear();

  // Tested first, so a decline wins even if the answer also has a body.
  if (answer.declined) {
    settled.status = TurnStatus::Silent;
    settled.body = std::move(*answer.declined);
    settled.declined = true;
    log::info(kSettleTarget, "agent turn declined: the line was not taken as a request");
    return settled;
  }
  // A body makes the turn Answered whatever the outcome's kind. Without one, only the kind
  // Answered does, and the text then comes from the outcome.
  if (answer.body || answer.outcome.kind == OutcomeKind::Answered) {
    settled.status = TurnStatus::Answered;
    settled.body = answer.body ? std::move(*answer.body) : std::move(answer.outcome.text);
    settled.next_steps = std::move(answer.next_steps);
    settled.spoken = std::move(answer.spoken);
    settled.written_is_spoken = answer.written_is_spoken;
    return settled;
  }

  const TurnOutcome& outcome = answer.outcome;
  switch (outcome.kind) {
  case OutcomeKind::Stopped:
    settled.status = TurnStatus::Stopped;
    // Text the working turn already held is dropped, and the "Stopped." of outcome_text is not
    // used here.
    settled.body.clear();
    break;
  case OutcomeKind::Notice:
  case OutcomeKind::Superseded:
    settled.status = TurnStatus::Silent;
    settled.body = outcome_text(outcome);
    break;
  case OutcomeKind::Unready:
    settled.status = TurnStatus::Failed;
    settled.body = outcome_text(outcome);
    settled.cause = outcome.cause;
    break;
  // Busy, Failed, NoOutput and ExitTimedOut end up here; Answered has already returned above.
  default:
    settled.status = TurnStatus::Failed;
    settled.body = outcome_text(outcome);
    break;
  }
  return settled;
}

} // namespace vorma::app::agent_window
