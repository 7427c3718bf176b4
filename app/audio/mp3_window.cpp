/*
 * Turns a time window into a byte range by the stream's constant byte rate, reads and unmasks only
 * that range, decodes it and cuts the samples to the window. The read starts early and ends late,
 * so the surplus at the front has to be worked out again in samples.
 */
#include "app/audio/mp3_window.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "app/audio/codec.h"

namespace vorma::app::audio {
namespace {

constexpr double kLeadSeconds = 0.5;
constexpr std::uint64_t kTailBytes = 2048;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Negative and NaN to 0, too large to the largest value.
std::uint64_t saturating(double value) {
  if (!(value > 0.0)) return 0;
  // The literal rounds to 2^64, and casting a double that large to the integer type would be
  // undefined.
  if (value >= 18446744073709551615.0) return kMax;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMax - b ? kMax : a + b;
}

} // namespace

Result<std::optional<std::vector<float>>> read_mp3_window(const std::filesystem::path& file,
                                                          const Mp3Stream& stream, double start,
                                                          double end) {
  using Window = std::optional<std::vector<float>>;
  // The negated comparisons also turn away NaN.
  if (!(start >= 0.0) || !(start < end)) return Window();
  std::error_code ec;
  const std::uint64_t length = std::filesystem::file_size(file, ec);
  if (ec) return Window();

  // With a header of 8, 8000 bytes per second and a start of 12.0, the lead is 11.5 × 8000 = 92000
  // and reading begins at byte 92008.
  const std::uint64_t lead =
      saturating(std::floor(std::max(start - kLeadSeconds, 0.0) * stream.bytes_per_second));
  const std::uint64_t first = saturating_add(stream.header, lead);
  const std::uint64_t tail = saturating(std::ceil(end * stream.bytes_per_second));
  const std::uint64_t last =
      std::min(saturating_add(saturating_add(stream.header, tail), kTailBytes), length);
  if (first >= last) return Window();

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(last - first));
  std::ifstream in(file, std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(first))) return Window();
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return Window();
  // Unmasking needs the position in the file, header included, and has to come before decoding.
  if (stream.unmask) stream.unmask(bytes, first);

  VORMA_ASSIGN_OR_RETURN(std::vector<float> decoded, decode_audio_file(bytes, "mp3"));
  // The decoded audio begins at the first byte read, `lead` bytes into the stream.
  const double skip = start - static_cast<double>(lead) / stream.bytes_per_second;
  const std::size_t from = saturating(std::floor(std::max(skip, 0.0) * kSampleRate));
  if (from >= decoded.size()) return Window();
  // Rounding each end by itself makes the lengths of adjoining windows add up to that of the
  // whole.
  const double count = std::round(end * kSampleRate) - std::round(start * kSampleRate);
  const std::size_t to =
      std::min<std::uint64_t>(saturating_add(from, saturating(count)), decoded.size());
  if (from == to) return Window();
  return Window(std::vector<float>(decoded.begin() + static_cast<std::ptrdiff_t>(from),
                                   decoded.begin() + static_cast<std::ptrdiff_t>(to)));
}

} // namespace vorma::app::audio
