/*
 * Gives each decline reason its fixed snake_case text; a value outside the enumerators falls
 * through the switch and reads as "no_dominant_voice".
 */
#include "app/speaker/voice_refs/result.h"

namespace vorma::app::speaker {

std::string_view decline_reason_name(DeclineReason reason) {
  switch (reason) {
  case DeclineReason::NoDominantVoice: return "no_dominant_voice";
  case DeclineReason::TooSimilar: return "too_similar";
  case DeclineReason::NoUsableAudio: return "no_usable_audio";
  }
  return "no_dominant_voice";
}

} // namespace vorma::app::speaker
