// Voice-reference audio kept beside the library: one shard per recording
// session of a meeting ("{meeting}.{n}.mixed.data": an 8-byte little-endian
// double offset, then the session's `audio.data` MP3 stream at 8000 bytes a
// second) and the legacy per-source files ("{meeting}.{mic|system}.data",
// same layout). Every byte is XORed with the meeting id's bytes from file
// position 0 — scrambling against casual reading, not encryption. There is
// one writer; it keeps the folder 0700 and creates files 0600 exclusively.
// A meeting id that is not a lowercase UUID v4 names no file.
//
//   archive_voiceref_audio(session / "audio.data", state.voicerefs_dir, meeting_id, offset);
//   auto clip = read_shard_set_window(open_shard_set(dir, id), id, "system", 12.0, 19.5);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/clip_extractor.h"
#include "vorma-core/error.h"

namespace vorma::app::speaker {

inline constexpr double kShardBytesPerSecond = 8000.0;
inline constexpr std::size_t kShardHeaderBytes = 8;

// A lowercase UUID v4 in text form: the only ids that name voice-reference files.
bool is_voiceref_meeting_id(std::string_view meeting_id);

// XORs `bytes` in place with the key's bytes at (file position % key length).
void scramble_voiceref_bytes(std::span<std::uint8_t> bytes, std::string_view key,
                             std::uint64_t file_position);

struct ShardName {
  std::string meeting_id;
  std::uint32_t number = 0;
  bool operator==(const ShardName&) const = default;
};
std::optional<ShardName> parse_shard_file_name(std::string_view file_name);

std::vector<std::uint32_t> list_numbered_shards(const std::filesystem::path& voicerefs,
                                                std::string_view meeting_id);
std::uint32_t next_shard_number(const std::filesystem::path& voicerefs,
                                std::string_view meeting_id);
std::filesystem::path shard_path(const std::filesystem::path& voicerefs,
                                 std::string_view meeting_id, std::uint32_t number);
// "{meeting}.mic.data" (source flag 0) or "{meeting}.system.data" (1).
std::filesystem::path legacy_voiceref_path(const std::filesystem::path& voicerefs,
                                           std::string_view meeting_id, int source_flag);

// The one writer: header `offset` and `payload`, scrambled with the meeting
// id, into a new 0600 file (exclusive create; a taken shard name moves on
// to the next number). Creates the folder 0700 when missing.
Status write_voiceref_file(const std::filesystem::path& path, std::string_view meeting_id,
                           double offset, std::span<const std::uint8_t> payload);

// Copies the session's plain `audio.data` into the meeting's next shard;
// whether a shard was written. Never fails.
bool archive_voiceref_audio(const std::filesystem::path& source,
                            const std::filesystem::path& voicerefs, std::string_view meeting_id,
                            double offset);

// The window [start, end) s of an MP3 stream that begins `header` bytes into
// the file, unscrambled with `key` when given, decoded to 16 kHz mono clip bytes.
std::optional<Clip> shard_file_reader(const std::filesystem::path& path,
                                      std::optional<std::string_view> key, std::size_t header,
                                      double start, double end);

// An extractor over a plain `audio.data` whose first sample is at meeting
// time `offset` (the source argument is ignored: the file is mixed).
ClipExtractor session_audio_window(std::filesystem::path data_file, double offset);

struct ShardEntry {
  double offset = 0;
  std::filesystem::path path;
};
// The meeting's shards sorted by offset.
std::vector<ShardEntry> open_shard_set(const std::filesystem::path& voicerefs,
                                       std::string_view meeting_id);
std::optional<Clip> read_shard_set_window(std::span<const ShardEntry> shards,
                                          std::string_view meeting_id, std::string_view source,
                                          double start, double end);

} // namespace vorma::app::speaker
