// A meeting's voice audio as one clip extractor: the running recording's
// audio first (when given), then the meeting's voice-reference shards, then
// its legacy per-source files. A meeting without stored audio gets an
// extractor that always answers nothing.
//
//   ClipExtractor clips = meeting_audio_sources(live, state.voicerefs_dir, meeting_id);
//   auto clip = clips("system", start, end);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app/speaker/clip_extractor.h"

namespace vorma::app::speaker {

ClipExtractor meeting_audio_sources(std::optional<ClipExtractor> primary,
                                    const std::filesystem::path& voicerefs,
                                    std::string_view meeting_id);

} // namespace vorma::app::speaker
