// The hand-over of a settled turn: `speech` says why its spoken part was not
// (or not yet) said, the settlement is logged, the settled record published
// and, for an answer, the asker's reply window opens.
//
//   hand_over(*host, request, settled, {.usable = true, .held = true});   // speech "held"
#pragma once

#include <optional>
#include <string_view>

#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

class TurnHost;

// What became of the turn's voice by the time it settled.
struct VoiceOutlook {
  bool usable = false;  // a voice could speak for the turn
  bool refused = false; // a recording would have heard it
  bool held = false;    // kept until the user asks to hear it
  bool no_pack = false; // the voice found no usable pack after all
};

// Why an answered turn's spoken part was not voiced; none for a turn without
// an asker, that did not answer, or whose spoken part is (being) said.
std::optional<SpeechHold> voiced_speech(const AgentTurn& settled, bool has_asker, bool speaks,
                                        const VoiceOutlook& voice);

// The same with no voice to hand it to.
std::optional<SpeechHold> unvoiced_speech(const AgentTurn& settled, bool has_asker, bool speaks);

// "spoken part held until the user asks to hear it", "read, not spoken: …".
std::string_view speech_log_text(SpeechHold speech);

// Sets `speech`, logs the settlement and publishes the settled record.
void hand_over(TurnHost& host, const TurnRequest& request, AgentTurn& settled,
               const VoiceOutlook& voice = {});

} // namespace vorma::app::agent_window
