// Stored audio as samples and back: decoding any stored file (above all MP3)
// to mono 16 kHz floats, reading the raw sample files of older folders,
// encoding samples as MP3, measuring a file from its metadata, and a
// streaming decoder that playback reads a file through.
//
//   auto samples = decode_audio_file(bytes, "mp3");          // mono 16 kHz
//   if (auto written = write_mp3_file(folder / "audio.mp3", *samples); !written) ...
//   auto format = probe_audio_file(path);                    // duration without decoding
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::audio {

inline constexpr std::uint32_t kSampleRate = 16000;

// The bytes of a whole file (or a byte window of one) decoded to mono samples
// at 16 kHz; `extension_hint` ("mp3") guides the format probe. Errors: "probe: {}",
// "no decodable track", "missing sample rate", "make decoder: {}", "decode: {}",
// "next_packet: {}". Damaged packets are skipped.
Result<std::vector<float>> decode_audio_file(std::span<const std::uint8_t> bytes,
                                             std::optional<std::string_view> extension_hint);

// Plain linear interpolation to 16 kHz: output length = round(n / (rate / 16000)).
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t source_rate);

// A raw file of little-endian float samples: an empty list when the file does
// not exist, nothing (and an error line) when it cannot be read.
std::optional<std::vector<float>> load_pcm_samples(const std::filesystem::path& path);

// MP3 bytes of mono 16 kHz samples at `kbps` (LAME's default VBR tag frame,
// no limiter). Errors: "LAME init failed", the set-up steps' texts,
// "MP3 encode: {}", "MP3 flush: {}".
Result<std::vector<std::uint8_t>> encode_mp3(std::span<const float> samples, std::uint32_t kbps);

// `encode_mp3` at 64 kbit/s written to `path` (created or truncated); a write
// failure reads "write MP3: {}".
Status write_mp3_file(const std::filesystem::path& path, std::span<const float> samples);

// The whole file read ("open {path}: {}") and decoded with its extension as the
// hint ("mp3" when it has none).
Result<std::vector<float>> decode_audio_path(const std::filesystem::path& path);

// What a file's metadata says, without decoding it to the end.
struct AudioFormat {
  double duration = 0.0; // seconds
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Why a file could not be opened for decoding: the file itself (the system's
// reason) or the media decoder (its reason).
struct MediaOpenError {
  enum class Stage { Open, Decode } stage;
  std::string text;
};

// Reads one file as interleaved float frames at its own rate and channel
// count, packet by packet; damaged packets are skipped.
class MediaDecoder {
public:
  virtual ~MediaDecoder() = default;
  virtual AudioFormat format() const = 0;
  // Positions the next read at `seconds` from the start; the error is the
  // decoder's reason (the reader then still reads from where it was).
  virtual Status seek(double seconds) = 0;
  // Fills `interleaved` with whole frames; answers the frames written, 0 at
  // the end of the file (or after an unrecoverable read error).
  virtual std::size_t read(std::span<float> interleaved) = 0;
};

// Opens `path` for streaming; the duration comes from the container's metadata.
std::expected<std::unique_ptr<MediaDecoder>, MediaOpenError>
open_media_decoder(const std::filesystem::path& path);

// The format of `path`: "open {path}: {cause}", "decode {path}: {cause}",
// "no duration metadata for {path}".
Result<AudioFormat> probe_audio_file(const std::filesystem::path& path);

// FFmpeg's text for one of its error codes.
std::string av_error_text(int code);

} // namespace vorma::app::audio
