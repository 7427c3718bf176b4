// One LAME encoder for mono 16 kHz float samples, at a constant bit rate and
// quality 4, with LAME's own error codes turned into the names users see in
// the log ("set bitrate: BadBRate", "MP3 encode: NoMem").
//
//   auto lame = LameEncoder::open(64, /*write_vbr_tag=*/false);
//   if (!lame) return fail("mp3-encoder: LAME init failed: {}", lame.error().message);
//   int written = lame->encode(samples, bytes);  // < 0: lame_encode_error_kind(written)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vorma-core/error.h"

struct lame_global_struct;

namespace vorma::app::audio {

// Generic (-1), NoMem (-10), BadBRate (-11), BadSampleFreq (-12),
// InternalError (-13), else "Other(<code>)".
std::string lame_setup_error_kind(int code);
// BufferTooSmall (-1), NoMem (-2), InvalidState (-3), PsychoAcoustic (-4),
// else "Other(<code>)".
std::string lame_encode_error_kind(int code);

class LameEncoder {
public:
  // One channel, 16 000 Hz in, `kbps`, quality 4; without `write_vbr_tag` no
  // VBR/Xing frame is written (a plain constant-bit-rate stream). Errors name
  // the failing step: "LAME init failed", "set channels: {}", "set sample rate: {}",
  // "set bitrate: {}", "set quality: {}", "set vbr tag: {}", "LAME build: {}".
  static Result<LameEncoder> open(std::uint32_t kbps, bool write_vbr_tag);

  LameEncoder(LameEncoder&& other) noexcept;
  LameEncoder& operator=(LameEncoder&& other) noexcept;
  LameEncoder(const LameEncoder&) = delete;
  LameEncoder& operator=(const LameEncoder&) = delete;
  ~LameEncoder();

  // The byte room LAME asks for to encode `samples` samples: n + ceil(n/4) + 7200.
  static std::size_t buffer_bytes(std::size_t samples);

  // Appends the MP3 bytes of `samples` to `out`; answers the byte count or
  // LAME's negative code.
  int encode(std::span<const float> samples, std::vector<std::uint8_t>& out);
  // Appends the final frames to `out`; answers the byte count or a negative code.
  int flush(std::vector<std::uint8_t>& out);
  // With the VBR tag on, LAME starts the stream with an empty frame that the
  // final tag frame (lengths, encoder delay, padding) must replace once the
  // stream is flushed; this is that frame, empty with the tag off.
  std::vector<std::uint8_t> lametag_frame() const;
  // The byte length of that frame (one frame at the constant bit rate); 0
  // with the tag off.
  std::size_t lametag_frame_size() const;

private:
  explicit LameEncoder(lame_global_struct* handle) : handle_(handle) {}
  lame_global_struct* handle_ = nullptr;
};

} // namespace vorma::app::audio
