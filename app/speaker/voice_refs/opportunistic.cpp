#include "app/speaker/voice_refs/opportunistic.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

std::optional<store::VoiceReferenceInfo>
opportunistic_fill(AppState& state, SpeakerMatcher& active, std::span<const std::uint8_t> embedding,
                   std::string_view speaker_id, double segment_seconds,
                   const std::optional<Clip>& clip, const LiveSegmentContext& context) {
  return {};
}

} // namespace vorma::app::speaker
