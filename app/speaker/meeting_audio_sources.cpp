#include "app/speaker/meeting_audio_sources.h"

namespace vorma::app::speaker {

std::optional<std::vector<float>> meeting_audio_sources(const MeetingAudioRequest&) {
  return std::nullopt;
}

} // namespace vorma::app::speaker
