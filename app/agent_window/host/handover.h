// The hand-over of a settled turn's spoken part to the voice: what became of
// it (still being spoken, read, held for the user, spoken while it was
// written, cut, or to be spoken now), the turn's `speech` (why an answered
// turn's spoken part was not voiced), the settlement's log line and the
// publication of the settled record.
//
//   VoiceHandover outcome = decide_handover({.stream = {}, .handle = true, .cued = false});
//   record.speech = settled_speech(record, /*has_asker=*/true, outcome, facts);  // "held"
//   announce_settled(*host, record, outcome);  // "agent turn settled (Addressed, Answered): …"
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

class TurnHost;

enum class VoiceHandover : std::uint8_t {
  StillBeingSpoken,
  Read,               // nothing voiced
  Held,               // kept until the user asks to hear it
  SpokenWhileWritten, // finished while written, every part heard
  CutOrNotHeard,      // finished while written, cut or not heard
  SpokenNow,
};

// "still being spoken", "read", …: the log text when `speech` is none.
std::string_view log_text(VoiceHandover outcome);

// The turn's voice stream at the settlement.
struct StreamStanding {
  enum class Shape : std::uint8_t {
    Unopened, // no stream, or only a held spoken part that nothing voiced
    Voicing,
    Finished,
  };
  Shape shape = Shape::Unopened;
  bool cut = false;              // the voice was stopped for the turn
  bool every_part_heard = false; // (finished) said to its end, uncancelled
};

struct HandoverFacts {
  // Something else took the host's current-request entry before the turn
  // settled: its voice is left alone.
  bool superseded = false;
  StreamStanding stream{};
  // A voice could say the spoken part now (see `TurnVoicing::settle`).
  bool handle = false;
  bool cued = false;
};

VoiceHandover decide_handover(const HandoverFacts& facts);

// What `speech` is computed from besides the outcome.
struct SpeechFacts {
  bool ready = false;        // the spoken part may be voiced (the assistant speaks, …)
  bool voice_exists = false; // the assistant has a voice
  bool voice_usable = false; // that voice has a pack to speak with
};

// Set only for an answered turn with an asker: "held" for a held one; for
// one read, why (no spoken part, voice off, no pack, or refused because a
// recording would hear it). None for every other outcome.
std::optional<SpeechHold> settled_speech(const AgentTurn& settled, bool has_asker,
                                         VoiceHandover outcome, const SpeechFacts& facts);

// "spoken part held until the user asks to hear it", "read, not spoken: …".
std::string_view speech_log_text(SpeechHold speech);

// Logs the settlement (with the `speech` text, else the outcome's) and
// publishes the settled record.
void announce_settled(TurnHost& host, const AgentTurn& settled, VoiceHandover outcome);

} // namespace vorma::app::agent_window
