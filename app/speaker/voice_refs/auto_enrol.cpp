#include "app/speaker/voice_refs/auto_enrol.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

AutoEnrolResult auto_enrol(AppState& state, SpeakerMatcher& matcher, std::string_view meeting_id,
                           const ClipExtractor& extractor, double audio_start) {
  return {};
}

} // namespace vorma::app::speaker
