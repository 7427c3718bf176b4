/*
 * Wraps one LAME handle that turns mono float samples into MP3 bytes appended to the caller's
 * vector. An encoder comes from open, which configures the handle; encode then runs per block,
 * flush after the last one, and lametag_frame after the flush. The encoder owns its handle and
 * closes it on destruction, and a move hands it over.
 */
#include "app/audio/lame_encoder.h"

#include <lame/lame.h>

#include <fmt/core.h>

namespace vorma::app::audio {

std::string lame_setup_error_kind(int code) {
  switch (code) {
  case -1: return "Generic";
  case -10: return "NoMem";
  case -11: return "BadBRate";
  case -12: return "BadSampleFreq";
  case -13: return "InternalError";
  default: return fmt::format("Other({})", code);
  }
}

// Kept apart from the setup names because LAME reuses numbers: -1 is Generic from a setter but
// BufferTooSmall from encoding.
std::string lame_encode_error_kind(int code) {
  switch (code) {
  case -1: return "BufferTooSmall";
  case -2: return "NoMem";
  case -3: return "InvalidState";
  case -4: return "PsychoAcoustic";
  default: return fmt::format("Other({})", code);
  }
}

Result<LameEncoder> LameEncoder::open(std::uint32_t kbps, bool write_vbr_tag) {
  lame_global_flags* flags = lame_init();
  if (!flags) return fail("LAME init failed");
  // Takes ownership before the first setter runs, so every early return below closes the handle
  // through the destructor.
  LameEncoder encoder(flags);
  struct Step {
    const char* name;
    int code;
  };
  // All four setters run while the array is built; the loop then reports the first negative code
  // in this order.
  const Step steps[] = {
      {"set channels", lame_set_num_channels(flags, 1)},
      {"set sample rate", lame_set_in_samplerate(flags, 16000)},
      {"set bitrate", lame_set_brate(flags, static_cast<int>(kbps))},
      {"set quality", lame_set_quality(flags, 4)},
  };
  for (const Step& step : steps)
    if (step.code < 0) return fail("{}: {}", step.name, lame_setup_error_kind(step.code));
  if (!write_vbr_tag)
    if (int code = lame_set_bWriteVbrTag(flags, 0); code < 0)
      return fail("set vbr tag: {}", lame_setup_error_kind(code));
  // Must follow the setters, since LAME builds its encoder state from their values here.
  if (int code = lame_init_params(flags); code < 0)
    return fail("LAME build: {}", lame_setup_error_kind(code));
  return encoder;
}

// The source is left with a null handle, which the destructor skips, so the handle is not closed
// twice.
LameEncoder::LameEncoder(LameEncoder&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

LameEncoder& LameEncoder::operator=(LameEncoder&& other) noexcept {
  if (this != &other) {
    if (handle_) lame_close(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

LameEncoder::~LameEncoder() {
  if (handle_) lame_close(handle_);
}

std::size_t LameEncoder::buffer_bytes(std::size_t samples) {
  return samples + (samples + 3) / 4 + 7200;
}

int LameEncoder::encode(std::span<const float> samples, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  // Grows for the worst case, then trims to what was written. On 0 or a negative code the vector
  // returns to its old length, keeping earlier output.
  out.resize(start + buffer_bytes(samples.size()));
  const int written = lame_encode_buffer_ieee_float(
      handle_, samples.data(), samples.data(), static_cast<int>(samples.size()), out.data() + start,
      static_cast<int>(out.size() - start));
  out.resize(start + static_cast<std::size_t>(written > 0 ? written : 0));
  return written;
}

int LameEncoder::flush(std::vector<std::uint8_t>& out) {
  constexpr std::size_t kFlushBytes = 7200;
  const std::size_t start = out.size();
  out.resize(start + kFlushBytes);
  const int written = lame_encode_flush(handle_, out.data() + start, static_cast<int>(kFlushBytes));
  out.resize(start + static_cast<std::size_t>(written > 0 ? written : 0));
  return written;
}

std::vector<std::uint8_t> LameEncoder::lametag_frame() const {
  // The first call passes no buffer and answers the needed size, 0 when there is no tag frame.
  std::vector<std::uint8_t> frame(lame_get_lametag_frame(handle_, nullptr, 0));
  if (frame.empty()) return frame;
  const std::size_t written = lame_get_lametag_frame(handle_, frame.data(), frame.size());
  frame.resize(written <= frame.size() ? written : 0);
  return frame;
}

std::size_t LameEncoder::lametag_frame_size() const {
  if (!lame_get_bWriteVbrTag(handle_)) return 0;
  // One frame at the stream's constant bit rate: bits per frame / 8.
  const int samples = lame_get_framesize(handle_);
  const int rate = lame_get_out_samplerate(handle_);
  if (samples <= 0 || rate <= 0) return 0;
  // With 64 kbps and 576 samples per frame at 16000 Hz: 576 / 8 = 72, and 72 * 64 * 1000 / 16000 =
  // 288 bytes.
  return static_cast<std::size_t>(samples) / 8 * static_cast<std::size_t>(lame_get_brate(handle_)) *
         1000 / static_cast<std::size_t>(rate);
}

} // namespace vorma::app::audio
