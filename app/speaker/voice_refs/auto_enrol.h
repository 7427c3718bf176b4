// Learning voice references after a meeting: for each locked channel whose
// roster is one participant, the dominant voice's best long lines become
// that participant's references, and the matcher is refreshed with them.
//
//   AutoEnrolResult r = auto_enrol(state, *state.active_matcher, meeting_id,
//                                  session_audio_window(data_file, offset), offset);
#pragma once

#include <string_view>

#include "app/speaker/clip_extractor.h"
#include "app/speaker/matcher.h"
#include "app/speaker/voice_refs/result.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::speaker {

// Never fails: every failure is logged and gives a smaller result. Lines
// starting before `audio_start` cannot be cut.
AutoEnrolResult auto_enrol(AppState& state, SpeakerMatcher& matcher, std::string_view meeting_id,
                           const ClipExtractor& extractor, double audio_start);

} // namespace vorma::app::speaker
