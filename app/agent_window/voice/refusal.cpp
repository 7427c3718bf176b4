/*
 * Turns a refusal into the user's sentence and a debug text that adds the detail; `Failed` leaves
 * both switches for the final return, which also covers a value outside the enum.
 */
#include "app/agent_window/voice/refusal.h"

namespace vorma::app::agent_window {

std::string_view SpeechRefusal::display() const {
  switch (kind) {
  case Kind::HeardByRecogniser: return kHeardByRecogniser;
  case Kind::NoPack: return kNoVoicePack;
  case Kind::NoDevice: return kNoAudioOutput;
  case Kind::Failed: break;
  }
  return kSpeechFailed;
}

std::string SpeechRefusal::debug() const {
  switch (kind) {
  case Kind::HeardByRecogniser: return "HeardByRecogniser";
  case Kind::NoPack: return "NoPack";
  case Kind::NoDevice: return "NoDevice";
  case Kind::Failed: break;
  }
  return "Failed(" + detail + ")";
}

} // namespace vorma::app::agent_window
