// A meeting's voice audio by channel, for cutting the clip of one line: the
// running recording's live audio when it covers the window, else the
// meeting's stored voice material.
//
//   auto samples = meeting_audio_sources(MeetingAudioRequest{meeting_id, live, window, "system"});
//   if (!samples) return "candidate clip audio is not available";
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/speaker/voice_ref_audio.h"

namespace vorma::app::speaker {

// The live recording's audio between two meeting times; nothing when it does
// not hold them.
using LiveAudioReader = std::function<std::optional<std::vector<float>>(double start, double end)>;

struct MeetingAudioRequest {
  std::string meeting_id;
  // Given only when `meeting_id` is the meeting being recorded.
  std::optional<LiveAudioReader> live;
  ClipWindow window;
  std::string channel; // the line's `source`: "microphone" or "system"
};

// Mono 16 kHz samples of the window, or nothing when no audio covers it.
// This build has no stored voice material per channel yet: it finds none.
std::optional<std::vector<float>> meeting_audio_sources(const MeetingAudioRequest& request);

} // namespace vorma::app::speaker
