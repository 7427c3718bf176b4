// How one agent run ended, and what a turn gives back to the host once its
// answer is composed. The host settles a turn from these.
//
//   if (outcome.kind == OutcomeKind::Answered) use(outcome.text);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

enum class OutcomeKind : std::uint8_t {
  Answered, // `text`: the raw answer of the last assistant message
  Unready, // `cause` and `text` (the cause's sentence): not installed, not signed in, key only in a
           // terminal
  Busy,    // no run permit within 3 seconds
  Stopped, // the user stopped it
  ExitTimedOut, // output ended, the child did not exit within 10 seconds, it was ended
  Failed,       // `text`: the user's sentence
  NoOutput,     // `text`: the user's sentence
  Notice,       // `text`: a notice in place of an answer (settles silent)
  Superseded,   // a newer meeting took over (settles silent)
};

struct TurnOutcome {
  OutcomeKind kind = OutcomeKind::Failed;
  std::string text;
  std::optional<BackendStatus> cause;

  static TurnOutcome answered(std::string text) {
    return {OutcomeKind::Answered, std::move(text), {}};
  }
  static TurnOutcome failed(std::string text) { return {OutcomeKind::Failed, std::move(text), {}}; }
  static TurnOutcome of(OutcomeKind kind) { return {kind, {}, {}}; }
};

// What the streamed-answer step gives the host's turn step.
struct TurnAnswer {
  std::optional<std::string> body; // absent unless the run ended Answered
  TurnOutcome outcome;             // meaningful when `body` is absent
  std::optional<std::string> spoken;
  std::optional<std::string> declined; // present: the agent declined the line
  bool written_is_spoken = false;
  std::vector<TurnNextStep> next_steps; // empty from a question's run
};

} // namespace vorma::app::agent_window
