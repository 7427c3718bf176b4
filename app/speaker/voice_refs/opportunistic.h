// A confident live match fills a free voice-reference slot of its speaker.
//
//   if (auto info = opportunistic_fill(state, *state.active_matcher, blob, id, secs, clip, ctx))
//     record_learning_outcome(app, *info, std::nullopt, ctx.meeting_id, true);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/speaker/clip_extractor.h"
#include "app/speaker/matcher.h"
#include "app/speaker/store/voice_refs.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::speaker {

struct LiveSegmentContext {
  std::optional<std::string> meeting_id;
  std::optional<std::string> segment_id;
  std::optional<std::string> source;
};

// The stored reference, or nothing when none was stored.
std::optional<store::VoiceReferenceInfo>
opportunistic_fill(AppState& state, SpeakerMatcher& active, std::span<const std::uint8_t> embedding,
                   std::string_view speaker_id, double segment_seconds,
                   const std::optional<Clip>& clip, const LiveSegmentContext& context);

} // namespace vorma::app::speaker
