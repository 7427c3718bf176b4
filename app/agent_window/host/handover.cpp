#include "app/agent_window/host/handover.h"

#include "app/agent_window/host/turn_host.h"
#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::voice::handover";

bool blank(const std::optional<std::string>& text) {
  return !text || inference::vocab::unicode::trim_white_space(*text).empty();
}
} // namespace

std::optional<SpeechHold> voiced_speech(const AgentTurn& settled, bool has_asker, bool speaks,
                                        const VoiceOutlook& voice) {
  if (!has_asker || settled.status != TurnStatus::Answered) return std::nullopt;
  if (blank(settled.spoken)) return SpeechHold::NoSpokenPart;
  // A spoken part is ready to be voiced only while the assistant speaks.
  if (!speaks) return SpeechHold::VoiceOff;
  if (!voice.usable || voice.no_pack) return SpeechHold::NoPack;
  if (voice.refused) return SpeechHold::Refused;
  if (voice.held) return SpeechHold::Held;
  return std::nullopt;
}

std::optional<SpeechHold> unvoiced_speech(const AgentTurn& settled, bool has_asker, bool speaks) {
  return voiced_speech(settled, has_asker, speaks, {});
}

std::string_view speech_log_text(SpeechHold speech) {
  switch (speech) {
  case SpeechHold::Held: return "spoken part held until the user asks to hear it";
  case SpeechHold::NoSpokenPart: return "read, not spoken: it wrote no spoken part";
  case SpeechHold::VoiceOff: return "read, not spoken: voice is off";
  case SpeechHold::NoPack: return "read, not spoken: no voice pack";
  case SpeechHold::Refused: return "read, not spoken: the recogniser would hear it";
  }
  return "read";
}

void hand_over(TurnHost& host, const TurnRequest& request, AgentTurn& settled,
               const VoiceOutlook& voice) {
  settled.speech = voiced_speech(settled, request.asker.has_value(), host.speaks(), voice);
  const bool spoken = voice.usable && !settled.speech && request.asker &&
                      settled.status == TurnStatus::Answered && !blank(settled.spoken);
  log::info(kTarget, "agent turn settled ({}, {}): {}", log_name(settled.kind),
            log_name(settled.status),
            settled.speech ? speech_log_text(*settled.speech)
                           : std::string_view(spoken ? "spoken" : "read"));
  host.turn_settled(settled);
  if (settled.status == TurnStatus::Answered) host.open_reply_window(settled);
}

} // namespace vorma::app::agent_window
