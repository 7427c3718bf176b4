// Where voice-reference clips are cut from: a callable over one meeting's
// audio given the line's source ("microphone" or "system") and a window of
// meeting time. A clip is raw little-endian 32-bit float mono samples at
// 16 kHz, so its length in seconds is its byte count / 64000.
//
//   std::optional<Clip> clip = extractor("system", 12.0, 19.5);
//   if (clip && clip_seconds(*clip) >= kMinReferenceSeconds) ...
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {

using Clip = std::vector<std::uint8_t>;
using ClipExtractor =
    std::function<std::optional<Clip>(std::string_view source, double start, double end)>;

inline constexpr double kClipBytesPerSecond = 64000.0;
// A voice reference is learnt only from a line, and a cut clip, this long.
inline constexpr double kMinReferenceSeconds = 7.0;

inline double clip_seconds(std::span<const std::uint8_t> clip) {
  return static_cast<double>(clip.size()) / kClipBytesPerSecond;
}

// Samples as clip bytes and back: the same little-endian float layout as a
// stored embedding.
inline Clip clip_from_samples(std::span<const float> samples) {
  return inference::embedding_to_blob(samples);
}
inline std::vector<float> samples_from_clip(std::span<const std::uint8_t> clip) {
  return inference::embedding_from_blob(clip);
}

} // namespace vorma::app::speaker
