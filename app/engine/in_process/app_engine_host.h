// The application's side of the engine workers' host table: every utterance
// goes to segment dispatch, other events to the windows, and the workers'
// questions about the live line (the lane's locked speaker, the tentative
// speaker, where a live line starts on the meeting's time line) are answered
// from the session, the speaker services and the live-pick store.
//
//   auto host = make_app_engine_host(app);    // handed to all four live workers
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorma-engine/lane/tentative_tracking.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

std::shared_ptr<vorma::engine::TentativeHost> make_app_engine_host(AppHandle& app);

// The tentative speaker of a live line: no session (no state or no meeting),
// no pick, or a pick of kind "tentative".
vorma::engine::TentativeAnswer tentative_speaker(AppHandle& app, std::span<const float> embedding,
                                                 std::string_view source,
                                                 std::optional<std::string_view> active_speaker);

// When the lane's channel is locked to exactly one speaker: that speaker as a
// pick; otherwise nothing.
std::optional<vorma::engine::SpeakerMatch> locked_speaker_for_lane(AppHandle& app,
                                                                   std::string_view source);

// Records where a live line starts: the session's offset plus `engine_ms`.
void note_line_time(AppHandle& app, std::string_view utterance_id, std::uint64_t engine_ms);

} // namespace vorma::app::engine
