#include "app/engine/import/header_sniff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include "app/engine/import/decoder.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::import";

using Kind = SniffedContainer::Kind;

bool has_at(std::span<const std::uint8_t> header, std::size_t offset, std::string_view bytes) {
  if (header.size() < offset + bytes.size()) return false;
  return std::equal(bytes.begin(), bytes.end(),
                    header.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The brands an ISO base media "ftyp" box names at bytes 8-11.
SniffedContainer classify_brand(std::span<const std::uint8_t> header) {
  if (header.size() < 12) return {};
  const std::string_view brand(reinterpret_cast<const char*>(header.data() + 8), 4);
  constexpr std::array<std::string_view, 2> kAvif = {"avif", "avis"};
  constexpr std::array<std::string_view, 6> kHeif = {"heic", "heim", "heis",
                                                     "heix", "mif1", "msf1"};
  constexpr std::array<std::string_view, 15> kMpeg4 = {"isom", "iso2", "iso4", "iso5", "iso6",
                                                       "mp41", "mp42", "mmp4", "avc1", "dash",
                                                       "qt  ", "M4A ", "M4B ", "M4P ", "M4V "};
  const auto named = [&](const auto& list) {
    return std::find(list.begin(), list.end(), brand) != list.end();
  };
  if (named(kAvif)) return {Kind::NotDecoded, "AVIF image"};
  if (named(kHeif)) return {Kind::NotDecoded, "HEIF image"};
  if (named(kMpeg4)) return {Kind::Decoded, "MPEG-4"};
  return {};
}

// Up to kSniffBytes from the start of the file; a read error keeps what came.
std::optional<std::vector<std::uint8_t>> read_leading_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(kSniffBytes);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

} // namespace

SniffedContainer sniff_container(std::span<const std::uint8_t> header) {
  const std::size_t n = header.size();
  if (has_at(header, 0, "caff")) return {Kind::NotDecoded, "Core Audio Format (CAF)"};
  if (has_at(header, 4, "ftyp")) return classify_brand(header);
  if (has_at(header, 0, "ID3")) return {Kind::Decoded, "MP3"};
  if (has_at(header, 0, "\x1A\x45\xDF\xA3")) return {Kind::Decoded, "Matroska"};
  if (has_at(header, 0, "OggS")) return {Kind::Decoded, "Ogg"};
  if (has_at(header, 0, "fLaC")) return {Kind::Decoded, "FLAC"};
  if (has_at(header, 0, "RIFF") && has_at(header, 8, "WAVE")) return {Kind::Decoded, "WAV"};
  if (has_at(header, 0, "#!AMR")) return {Kind::NotDecoded, "AMR"};
  if (has_at(header, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"))
    return {Kind::NotDecoded, "Windows Media (ASF)"};
  if (has_at(header, 0, "FORM") && (has_at(header, 8, "AIFF") || has_at(header, 8, "AIFC")))
    return {Kind::NotDecoded, "AIFF"};
  if (n >= 2 && header[0] == 0xFF && (header[1] & 0xF6) == 0xF0) return {Kind::Decoded, "AAC"};
  if (n >= 2 && header[0] == 0xFF && header[1] >= 0xE0) return {Kind::Decoded, "MP3"};
  return {};
}

std::optional<std::string_view> format_named_by_extension(const std::filesystem::path& path) {
  struct Named {
    std::string_view extension;
    std::string_view format;
  };
  static constexpr std::array<Named, 9> kNamed = {{{"wav", "a WAV"},
                                                   {"mp3", "an MP3"},
                                                   {"m4a", "an M4A"},
                                                   {"mp4", "an MP4"},
                                                   {"mov", "a MOV"},
                                                   {"mkv", "an MKV"},
                                                   {"flac", "a FLAC"},
                                                   {"ogg", "an OGG"},
                                                   {"aac", "an AAC"}}};
  const std::string extension = path.extension().string();
  if (extension.size() < 2) return std::nullopt;
  std::string lower = extension.substr(1);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const auto* found = std::ranges::find(kNamed, lower, &Named::extension);
  if (found == kNamed.end()) return std::nullopt;
  return found->format;
}

std::string unrecognised_file_sentence(const std::filesystem::path& path) {
  if (const auto format = format_named_by_extension(path))
    return fmt::format("This file couldn't be read. It may be damaged or not really {} file.",
                       *format);
  return fmt::format("Unsupported file. {}", kSupportedFormatsSentence);
}

std::string unreadable_sentence(const SniffedContainer& container,
                                const std::filesystem::path& path) {
  switch (container.kind) {
  case Kind::Decoded: return "This file could not be read. It may be incomplete or damaged.";
  case Kind::NotDecoded:
    return fmt::format("Unsupported file: {}. {}", container.label, kSupportedFormatsSentence);
  case Kind::Unknown: break;
  }
  return unrecognised_file_sentence(path);
}

std::string unreadable_file_sentence(const std::filesystem::path& path,
                                     std::string_view probe_error) {
  const auto header = read_leading_bytes(path);
  const SniffedContainer container = header ? sniff_container(*header) : SniffedContainer{};
  switch (container.kind) {
  case Kind::Decoded:
    log::warn(kTarget, "import: probe failed on a {} file: {}", container.label, probe_error);
    break;
  case Kind::NotDecoded:
    log::warn(kTarget, "import: {} is not a container we decode: {}", container.label, probe_error);
    break;
  case Kind::Unknown:
    log::warn(kTarget, "import: format probe failed, container unrecognised: {}", probe_error);
    break;
  }
  return unreadable_sentence(container, path);
}

} // namespace vorma::app::engine
