// A phone recording's description as the phone sends it (`RecordingMeta`,
// the JSON header in front of the audio of a kind-5 message), the checks a
// desktop applies to it, and the payload stored for the applier once the
// audio is staged (`StagedRecording`).
//
//   auto meta = read_recording_header(content, now_ms);   // length, JSON, checks
//   if (!meta) return reject(meta.error());                // Codec, TooLarge, Unsupported
//   std::string payload = encode_staged_recording({*meta, staged_file_name(message_id)});
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-sync-core/byte_reader.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

enum class RecordingSource : std::uint8_t { Phone, Watch };
enum class RecordingPlatform : std::uint8_t { Ios, Android };

struct RecordingMeta {
  std::uint8_t v = 1;
  std::string meeting_id; // a lowercase UUID
  std::uint64_t started_at_ms = 0;
  std::uint64_t duration_ms = 0;
  std::string filename;
  RecordingSource source = RecordingSource::Phone;
  std::optional<RecordingPlatform> platform;
  std::optional<std::string> device_model;
  friend bool operator==(const RecordingMeta&, const RecordingMeta&) = default;
};

// What the applier finds in `sync_inbox` for a staged recording: the
// description and the staged file's bare name ("<message id hex>.m4a").
struct StagedRecording {
  RecordingMeta meta;
  std::string file;
  friend bool operator==(const StagedRecording&, const StagedRecording&) = default;
};

inline constexpr std::uint64_t kEarliestRecordingStartMs = 1'577'836'800'000; // 2020-01-01
inline constexpr std::uint64_t kRecordingFutureSlackMs = 86'400'000;
inline constexpr std::uint64_t kMaxRecordingDurationMs = 86'400'000;
inline constexpr std::uint32_t kMaxRecordingHeaderLen = 4096;

// The version probe (`VersionOnly`): the header must be a JSON object with
// an integer `v` of 0 to 255; anything else is Codec.
SyncResult<std::uint8_t> read_recording_version(std::string_view json);

// The whole header as a `RecordingMeta`: Codec for bad JSON, a wrong type, a
// missing required key, a repeated key or an unknown `source`/`platform`.
// Unknown keys are skipped. Not checked beyond its types.
SyncResult<RecordingMeta> decode_recording_meta(std::string_view json);

// The rules of each field in the order v, meeting_id, filename, duration_ms,
// device_model: Unsupported(Recording(v)) for a v of 2 or more, Codec for
// every other fault. The start time's window is `check_recording_start`'s.
SyncStatus validate_recording_meta(const RecordingMeta& meta);

// Codec unless the start lies from 2020-01-01 to one day after `now_ms`.
SyncStatus check_recording_start(std::uint64_t started_at_ms, std::uint64_t now_ms);

// Reads a recording header from the decrypted content after its kind and
// codec bytes: a 4-byte big-endian length L (0: Codec, above 4096:
// TooLarge), L bytes of JSON, the version probe, the meta, its checks and
// its start window. The reader is left at the first byte of audio. Content
// that ends inside the header is Codec; a failure of the reader is Io.
SyncResult<RecordingMeta> read_recording_header(ByteReader& content, std::uint64_t now_ms);

// Compact JSON, keys in the order meta{v, meeting_id, started_at_ms,
// duration_ms, filename, source, platform?, device_model?}, file.
std::string encode_staged_recording(const StagedRecording& staged);

// Reads what `encode_staged_recording` writes, and the array form with the
// values in key order; unknown keys are skipped, a repeated key is Codec.
SyncResult<StagedRecording> decode_staged_recording(std::string_view json);

// "<32 lowercase hex digits>.m4a": the staged file of a message.
std::string staged_file_name(const std::array<std::uint8_t, 16>& message_id);

} // namespace vorma::sync
