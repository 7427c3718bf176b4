/*
 * Checks the two hand-over decisions and their log texts with tables of named cases. The first
 * table feeds stream, handle and cue facts to decide_handover; the second takes an outcome as
 * given and checks the reason from settled_speech together with the text that would be logged.
 * Nothing here needs a TurnHost, since announce_settled is not called.
 */
#include "app/agent_window/host/handover.h"

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

using Shape = StreamStanding::Shape;

TEST(DecideHandover, WhatBecomesOfTheSpokenPartFromTheStreamTheHandleAndTheCue) {
  struct Case {
    // Printed when a case fails, as the loop's line number is the same for all of them.
    const char* name;
    HandoverFacts facts;
    VoiceHandover outcome;
  };
  // Fields left out keep their defaults: an unopened stream, not cut, not heard, no handle, no
  // cue. The cases fix the order of the tests: superseded beats everything, a cut beats handle and
  // cue on an unopened stream, and a stream still voicing stays StillBeingSpoken even when cut. A
  // finished stream depends on every_part_heard alone, so the "cut while written" case need not
  // set `cut`.
  const Case cases[] = {
      {"never streamed, cued", {.handle = true, .cued = true}, VoiceHandover::SpokenNow},
      {"never streamed, not cued", {.handle = true, .cued = false}, VoiceHandover::Held},
      {"never streamed, no voice to take it", {.handle = false, .cued = true}, VoiceHandover::Read},
      {"held part stopped by the user",
       {.stream = {.shape = Shape::Unopened, .cut = true}, .handle = true, .cued = true},
       VoiceHandover::CutOrNotHeard},
      {"still voicing", {.stream = {.shape = Shape::Voicing}}, VoiceHandover::StillBeingSpoken},
      {"still voicing, stopped",
       {.stream = {.shape = Shape::Voicing, .cut = true}},
       VoiceHandover::StillBeingSpoken},
      {"said to its end while written",
       {.stream = {.shape = Shape::Finished, .every_part_heard = true}},
       VoiceHandover::SpokenWhileWritten},
      {"cut while written", {.stream = {.shape = Shape::Finished}}, VoiceHandover::CutOrNotHeard},
      {"superseded, would be spoken now",
       {.superseded = true, .handle = true, .cued = true},
       VoiceHandover::CutOrNotHeard},
      {"superseded, would be held",
       {.superseded = true, .handle = true},
       VoiceHandover::CutOrNotHeard},
      {"superseded while voicing",
       {.superseded = true, .stream = {.shape = Shape::Voicing}},
       VoiceHandover::CutOrNotHeard},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_handover(c.facts), c.outcome) << c.name;
}

TEST(SettledSpeech, WhyAnAnsweredTurnsSpokenPartWasNotVoicedAndItsLogText) {
  // Nothing stands in the way of speaking here, so a Read outcome with a real spoken part can be
  // explained just by a refusal.
  const SpeechFacts ready{.ready = true, .voice_exists = true, .voice_usable = true};
  struct Case {
    const char* name;
    TurnStatus status;
    std::optional<std::string> spoken;
    bool has_asker;
    VoiceHandover outcome;
    SpeechFacts facts;
    std::optional<SpeechHold> speech;
    std::string_view log;
  };
  // The Read cases take away one condition at a time: the spoken part, then readiness, the voice
  // and its pack; with all of them present the result is Refused. A missing voice and a voice
  // without a pack share NoPack. With no asker, a failed turn or another outcome than Read or
  // Held, no reason is set and the log falls back to the outcome's text.
  const Case cases[] = {
      {"held", TurnStatus::Answered, "Hi.", true, VoiceHandover::Held, ready, SpeechHold::Held,
       "spoken part held until the user asks to hear it"},
      {"no spoken part", TurnStatus::Answered, std::nullopt, true, VoiceHandover::Read, ready,
       SpeechHold::NoSpokenPart, "read, not spoken: it wrote no spoken part"},
      {"blank spoken part", TurnStatus::Answered, " \n", true, VoiceHandover::Read, ready,
       SpeechHold::NoSpokenPart, "read, not spoken: it wrote no spoken part"},
      {"assistant does not speak",
       TurnStatus::Answered,
       "Hi.",
       true,
       VoiceHandover::Read,
       {.ready = false, .voice_exists = true, .voice_usable = true},
       SpeechHold::VoiceOff,
       "read, not spoken: voice is off"},
      {"no voice",
       TurnStatus::Answered,
       "Hi.",
       true,
       VoiceHandover::Read,
       {.ready = true, .voice_exists = false, .voice_usable = false},
       SpeechHold::NoPack,
       "read, not spoken: no voice pack"},
      {"a voice without a pack",
       TurnStatus::Answered,
       "Hi.",
       true,
       VoiceHandover::Read,
       {.ready = true, .voice_exists = true, .voice_usable = false},
       SpeechHold::NoPack,
       "read, not spoken: no voice pack"},
      {"the recogniser would hear it", TurnStatus::Answered, "Hi.", true, VoiceHandover::Read,
       ready, SpeechHold::Refused, "read, not spoken: the recogniser would hear it"},
      {"typed question", TurnStatus::Answered, "Hi.", false, VoiceHandover::Read, ready,
       std::nullopt, "read"},
      {"failed turn", TurnStatus::Failed, "Hi.", true, VoiceHandover::Read, ready, std::nullopt,
       "read"},
      {"spoken now", TurnStatus::Answered, "Hi.", true, VoiceHandover::SpokenNow, ready,
       std::nullopt, "spoken now"},
      {"still being spoken", TurnStatus::Answered, "Hi.", true, VoiceHandover::StillBeingSpoken,
       ready, std::nullopt, "still being spoken"},
      {"spoken while written", TurnStatus::Answered, "Hi.", true, VoiceHandover::SpokenWhileWritten,
       ready, std::nullopt, "spoken while it was written"},
      {"cut", TurnStatus::Answered, "Hi.", true, VoiceHandover::CutOrNotHeard, ready, std::nullopt,
       "cut or not heard"},
  };
  for (const auto& c : cases) {
    // Status and spoken part are all that settled_speech reads from the record, so the rest stays
    // at its defaults.
    AgentTurn turn;
    turn.status = c.status;
    turn.spoken = c.spoken;
    const std::optional<SpeechHold> speech = settled_speech(turn, c.has_asker, c.outcome, c.facts);
    EXPECT_EQ(speech, c.speech) << c.name;
    // Makes the same choice as announce_settled: the reason's text if there is one, else the
    // outcome's. A typed question that was Read therefore logs plain "read".
    EXPECT_EQ(speech ? speech_log_text(*speech) : log_text(c.outcome), c.log) << c.name;
  }
}

} // namespace
} // namespace vorma::app::agent_window
