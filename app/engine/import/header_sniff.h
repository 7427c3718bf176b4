// Naming a file the media probe could not open: its first bytes say which
// container it claims to be, and that picks the sentence the user reads.
//
//   const SniffedContainer seen = sniff_container(first_16_bytes);
//   std::string sentence = unreadable_file_sentence(path, probe_error);  // reads and logs
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorma::app::engine {

// At most this many leading bytes are read to name a container.
inline constexpr std::size_t kSniffBytes = 16;

struct SniffedContainer {
  enum class Kind {
    Decoded,    // a container we read: the file itself is damaged
    NotDecoded, // a known container we do not read
    Unknown,
  };
  Kind kind = Kind::Unknown;
  std::string_view label; // "MP3", "AIFF", "HEIF image", ...; empty when Unknown
  bool operator==(const SniffedContainer&) const = default;
};

// The container a file's leading bytes claim; a signature cut short by the
// end of `header` is Unknown.
SniffedContainer sniff_container(std::span<const std::uint8_t> header);

// The format an importable extension names, with its article ("an MP3",
// "a WAV"); none for any other extension (any ASCII case).
std::optional<std::string_view> format_named_by_extension(const std::filesystem::path& path);

// The rejection of a file whose contents name no container we know: for an
// importable extension "This file couldn't be read. It may be damaged or not
// really an MP3 file.", so that the supported formats are not listed to a
// file that names one of them; else "Unsupported file. {formats}".
std::string unrecognised_file_sentence(const std::filesystem::path& path);

// The rejection shown for a file of that kind: "This file could not be read.
// It may be incomplete or damaged.", "Unsupported file: {label}. {formats}"
// or, when Unknown, the sentence above for `path`.
std::string unreadable_sentence(const SniffedContainer& container,
                                const std::filesystem::path& path);

// Reads the first bytes of `path` (a file that cannot be read counts as
// Unknown), logs why the probe failed with `probe_error`, and answers the
// rejection sentence.
std::string unreadable_file_sentence(const std::filesystem::path& path,
                                     std::string_view probe_error);

} // namespace vorma::app::engine
