#include "app/agent_window/host/handover.h"

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

TEST(UnvoicedSpeech, WhyAnAnsweredTurnWasReadWithNoVoice) {
  struct Case {
    const char* name;
    TurnStatus status;
    std::optional<std::string> spoken;
    bool has_asker;
    bool speaks;
    std::optional<SpeechHold> speech;
  };
  const Case cases[] = {
      {"typed question", TurnStatus::Answered, "Hi.", false, true, std::nullopt},
      {"no spoken part", TurnStatus::Answered, std::nullopt, true, true, SpeechHold::NoSpokenPart},
      {"blank spoken part", TurnStatus::Answered, " \n", true, true, SpeechHold::NoSpokenPart},
      {"assistant does not speak", TurnStatus::Answered, "Hi.", true, false, SpeechHold::VoiceOff},
      {"no voice to speak with", TurnStatus::Answered, "Hi.", true, true, SpeechHold::NoPack},
      {"failed turn", TurnStatus::Failed, "Hi.", true, true, std::nullopt},
      {"silent turn", TurnStatus::Silent, std::nullopt, true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    AgentTurn turn;
    turn.status = c.status;
    turn.spoken = c.spoken;
    EXPECT_EQ(unvoiced_speech(turn, c.has_asker, c.speaks), c.speech) << c.name;
  }
}

} // namespace
} // namespace vorma::app::agent_window
