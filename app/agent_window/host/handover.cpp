/*
 * Settles what is said, shown and logged about a turn's spoken part once the turn is over.
 * decide_handover picks an outcome from the voice stream, settled_speech turns that outcome into
 * the reason kept on the record, and announce_settled logs and publishes the record. The deciding
 * functions depend on their arguments alone, so the caller must store the reason in the record
 * before announcing it.
 */
#include "app/agent_window/host/handover.h"

#include "app/agent_window/host/turn_host.h"
#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::voice::handover";

// A part made of white space alone counts as missing, because there is nothing in it to voice.
bool blank(const std::optional<std::string>& text) {
  return !text || inference::vocab::unicode::trim_white_space(*text).empty();
}
} // namespace

std::string_view log_text(VoiceHandover outcome) {
  switch (outcome) {
  case VoiceHandover::StillBeingSpoken: return "still being spoken";
  case VoiceHandover::Read:
  case VoiceHandover::Held: return "read";
  case VoiceHandover::SpokenWhileWritten: return "spoken while it was written";
  case VoiceHandover::CutOrNotHeard: return "cut or not heard";
  case VoiceHandover::SpokenNow: return "spoken now";
  }
  return "read";
}

VoiceHandover decide_handover(const HandoverFacts& facts) {
  // Tested first, so it overrides every stream shape, even one still voicing.
  if (facts.superseded) return VoiceHandover::CutOrNotHeard;
  switch (facts.stream.shape) {
  case StreamStanding::Shape::Unopened:
    // A stop outranks the handle and the cue: a held part the user stopped is not spoken even when
    // a voice could take it.
    if (facts.stream.cut) return VoiceHandover::CutOrNotHeard;
    if (!facts.handle) return VoiceHandover::Read;
    return facts.cued ? VoiceHandover::SpokenNow : VoiceHandover::Held;
  case StreamStanding::Shape::Voicing: return VoiceHandover::StillBeingSpoken;
  case StreamStanding::Shape::Finished:
    return facts.stream.every_part_heard ? VoiceHandover::SpokenWhileWritten
                                         : VoiceHandover::CutOrNotHeard;
  }
  return VoiceHandover::Read;
}

std::optional<SpeechHold> settled_speech(const AgentTurn& settled, bool has_asker,
                                         VoiceHandover outcome, const SpeechFacts& facts) {
  if (!has_asker || settled.status != TurnStatus::Answered) return std::nullopt;
  if (outcome == VoiceHandover::Held) return SpeechHold::Held;
  // From here on the outcome is Read, and the first reason that fits wins: a blank part is
  // reported as NoSpokenPart even when the voice is off too.
  if (outcome != VoiceHandover::Read) return std::nullopt;
  if (blank(settled.spoken)) return SpeechHold::NoSpokenPart;
  if (!facts.ready) return SpeechHold::VoiceOff;
  if (!facts.voice_exists) return SpeechHold::NoPack;
  // A usable voice that did not take the part: the recogniser would have heard it.
  return facts.voice_usable ? SpeechHold::Refused : SpeechHold::NoPack;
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

void announce_settled(TurnHost& host, const AgentTurn& settled, VoiceHandover outcome) {
  log::info(kTarget, "agent turn settled ({}, {}): {}", log_name(settled.kind),
            log_name(settled.status),
            settled.speech ? speech_log_text(*settled.speech) : log_text(outcome));
  host.turn_settled(settled);
}

} // namespace vorma::app::agent_window
