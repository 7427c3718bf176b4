// The exact length of an MP3 stream from its opening Xing/Info frame: the
// frame count and LAME's encoder delay and padding, which a decoder trims.
// Without it only the frames' length is known, which runs about 0.1 s long at
// 16 kHz, an error that adds up over the stretches of a resumed meeting.
//
//   if (auto samples = mp3_tagged_sample_count(head)) seconds = *samples / 16000.0;
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vorma::app::audio {

// `head` holds the file's first bytes (an ID3v2 tag, if any, then the first
// frame). The samples a decoder plays: frames × samples per frame − delay −
// padding; nothing without a Layer III Xing/Info frame that counts its frames
// and carries the encoder's delay and padding.
std::optional<std::uint64_t> mp3_tagged_sample_count(std::span<const std::uint8_t> head);

} // namespace vorma::app::audio
