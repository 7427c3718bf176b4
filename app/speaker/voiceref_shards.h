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
#include <functional>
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

// The little-endian double of an unscrambled header.
double voiceref_header_offset(std::span<const std::uint8_t, kShardHeaderBytes> header);

struct ShardName {
  std::string meeting_id;
  std::uint32_t number = 0;
  bool operator==(const ShardName&) const = default;
};
// "{meeting}.{n}.mixed.data" with a non-empty meeting id and n a decimal u32
// (a leading "+" allowed); anything else is nothing.
std::optional<ShardName> parse_shard_file_name(std::string_view file_name);

// The numbers of the meeting's shards in the folder, ascending; an unreadable
// folder has none.
std::vector<std::uint32_t> list_numbered_shards(const std::filesystem::path& voicerefs,
                                                std::string_view meeting_id);
// One past the largest listed number, 0 for a meeting without shards.
std::uint32_t next_shard_number(const std::filesystem::path& voicerefs,
                                std::string_view meeting_id);
std::filesystem::path shard_path(const std::filesystem::path& voicerefs,
                                 std::string_view meeting_id, std::uint32_t number);
// "{meeting}.mic.data" (source flag 0) or "{meeting}.system.data" (1).
std::filesystem::path legacy_voiceref_path(const std::filesystem::path& voicerefs,
                                           std::string_view meeting_id, int source_flag);

// The voicerefs folder made with its missing parents (each new one 0700) and
// narrowed to 0700 when it is wider. The error is the system's reason.
Status ensure_voicerefs_dir(const std::filesystem::path& voicerefs);

// Fills `buffer` with the next plain payload bytes and answers how many; 0 at
// the end. Its error ends the write unchanged ("read: {}").
using VoicerefPayload = std::function<Result<std::size_t>(std::span<std::uint8_t> buffer)>;

enum class VoicerefWrite { kWritten, kNameTaken };

// The one writer of voice-reference files, streaming: the 8-byte header
// `offset` and then `payload`, every byte scrambled with the meeting id at its
// file position, into `path` created 0600 and exclusively, through an 8 KiB
// buffer; the folder is made (and kept) 0700 first. kNameTaken when `path`
// exists: nothing is read or written. A write that fails after the create
// removes its file, so a file that exists was written whole. Errors: "unsafe
// meeting id {}", "create dir {}: {}", "create {}: {}", "write header: {}",
// "write: {}", "flush: {}", or the payload's own.
Result<VoicerefWrite> write_voiceref_stream(const std::filesystem::path& path,
                                            std::string_view meeting_id, double offset,
                                            const VoicerefPayload& payload);

// `write_voiceref_stream` of bytes in memory; a taken name is the error
// "create {path}: File exists".
Status write_voiceref_file(const std::filesystem::path& path, std::string_view meeting_id,
                           double offset, std::span<const std::uint8_t> payload);

// The meeting's shard `first_number`, or the next free number after it when
// that name was taken since the folder was listed, written through the one
// writer. `path` is the last name tried.
struct ShardWrite {
  std::filesystem::path path;
  Status status;
};
ShardWrite write_next_shard(const std::filesystem::path& voicerefs, std::string_view meeting_id,
                            std::uint32_t first_number, double offset,
                            const VoicerefPayload& payload);

// Copies the session's plain `audio.data` into the meeting's next shard and
// removes it; whether a shard was written. Never fails: an empty or missing
// source is left alone, a failed copy is logged and loses the source.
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

// A voice-reference file opened for copying: its header's offset, and its
// payload's plain bytes, unscrambled with `meeting_id` as they are read.
// Errors: "open {path}: {}", "read header: {}".
struct VoicerefFileReader {
  double offset = 0;
  VoicerefPayload payload;
};
Result<VoicerefFileReader> open_voiceref_file(const std::filesystem::path& path,
                                              std::string_view meeting_id);

struct ShardEntry {
  double offset = 0;
  std::filesystem::path path;
};
// The meeting's shards sorted by offset; shards whose header cannot be read are left out.
std::vector<ShardEntry> open_shard_set(const std::filesystem::path& voicerefs,
                                       std::string_view meeting_id);
// The window from the last shard that begins at or before `start`, cut at that
// shard's end; the source is ignored (shards are mixed).
std::optional<Clip> read_shard_set_window(std::span<const ShardEntry> shards,
                                          std::string_view meeting_id, std::string_view source,
                                          double start, double end);

} // namespace vorma::app::speaker
