// The agent's streamed reply split while it streams into what is shown, what
// is said and what is declined, and the parts a turn keeps once the run ended.
//
//   StreamedAnswer answer(/*speak=*/true, /*may_decline=*/false);
//   auto piece = answer.feed("<spoken>Hi.</spoken>The answer.");
//   // piece.visible "The answer.", piece.spoken "Hi.", opened and closed
//   TurnAnswer parts = compose_turn_answer(std::move(answer), TurnOutcome::answered(raw));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/agent_window/runner/outcome.h"

namespace vorma::app::agent_window {

enum class AnswerPhase : std::uint8_t { BeforeTag, InSpoken, InDeclined, Written };

struct FedPiece {
  std::string visible;
  std::string spoken;
  bool spoken_opened = false;
  bool spoken_closed = false;
};

class StreamedAnswer {
public:
  StreamedAnswer(bool speak, bool may_decline) : speak_(speak), may_decline_(may_decline) {}

  FedPiece feed(std::string_view piece);
  // A new assistant message starts: every text part empties; flags stay.
  void reset();

  bool speak() const { return speak_; }
  bool may_decline() const { return may_decline_; }
  bool muted() const { return muted_; }
  void set_muted() { muted_ = true; }
  bool voice_opened() const { return voice_opened_; }
  void set_voice_opened() { voice_opened_ = true; }

private:
  friend TurnAnswer compose_turn_answer(StreamedAnswer answer, TurnOutcome outcome);

  std::string pending_, lead_, spoken_, declined_, written_;
  bool speak_ = false;
  bool may_decline_ = false;
  bool spoken_seen_ = false;
  AnswerPhase phase_ = AnswerPhase::BeforeTag;
  bool muted_ = false;
  bool voice_opened_ = false;
};

// The kept parts: body, spoken part, declined line, written-is-spoken; a run
// that did not end Answered gives no body and carries its outcome.
TurnAnswer compose_turn_answer(StreamedAnswer answer, TurnOutcome outcome);

} // namespace vorma::app::agent_window
