// The hand-over of a settled turn's spoken part to the voice. This build has
// no voice: every answered turn is read, and `speech` says why its spoken
// part was not said; the settled record is published and, for an answer,
// the asker's reply window opens.
//
//   hand_over(*host, request, settled, /*voice_usable=*/false);
#pragma once

#include <optional>
#include <string_view>

#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

class TurnHost;

// Why an answered turn's spoken part was not voiced, with no voice to hand
// it to; none for a turn without an asker or that did not answer.
std::optional<SpeechHold> unvoiced_speech(const AgentTurn& settled, bool has_asker, bool speaks);

// "spoken part held until the user asks to hear it", "read, not spoken: …".
std::string_view speech_log_text(SpeechHold speech);

// Sets `speech`, logs the settlement and publishes the settled record.
void hand_over(TurnHost& host, const TurnRequest& request, AgentTurn settled);

} // namespace vorma::app::agent_window
