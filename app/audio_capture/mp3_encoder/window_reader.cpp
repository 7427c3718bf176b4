#include "app/audio_capture/mp3_encoder/window_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>

#include "app/audio/codec.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture";
constexpr double kLeadSeconds = 0.5;
constexpr std::uint64_t kTailBytes = 2048;

// Negative and NaN to 0, too large to the largest value.
std::uint64_t saturating(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

} // namespace

std::optional<std::vector<float>> read_data_window(const std::filesystem::path& file, double start,
                                                   double end) {
  if (!(start >= 0.0) || !(start < end)) return std::nullopt;
  std::error_code ec;
  const std::uint64_t length = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;

  const std::uint64_t lead =
      saturating(std::floor(std::max(start - kLeadSeconds, 0.0) * kDataBytesPerSecond));
  const std::uint64_t tail = saturating(std::ceil(end * kDataBytesPerSecond));
  const std::uint64_t last =
      std::min(tail > UINT64_MAX - kTailBytes ? UINT64_MAX : tail + kTailBytes, length);
  if (lead >= last) return std::nullopt;

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(last - lead));
  std::ifstream in(file, std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(lead))) return std::nullopt;
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return std::nullopt;

  auto decoded = audio::decode_audio_file(bytes, "mp3");
  if (!decoded) {
    log::warn(kTarget, "voiceref: window decode of {} failed: {}", file.string(),
              decoded.error().message);
    return std::nullopt;
  }
  const double skip = start - static_cast<double>(lead) / kDataBytesPerSecond;
  const std::size_t first = saturating(std::floor(std::max(skip, 0.0) * audio::kSampleRate));
  if (first >= decoded->size()) return std::nullopt;
  const double count =
      std::round(end * audio::kSampleRate) - std::round(start * audio::kSampleRate);
  const std::size_t stop = std::min<std::uint64_t>(first + saturating(count), decoded->size());
  if (first == stop) return std::nullopt;
  return std::vector<float>(decoded->begin() + static_cast<std::ptrdiff_t>(first),
                            decoded->begin() + static_cast<std::ptrdiff_t>(stop));
}

SampleWindowReader sample_window_reader() { return read_data_window; }

} // namespace vorma::app::audio_capture::mp3_encoder
