// The payload of a staged phone recording (message kind 5) as collection
// stored it: the phone's description of the recording and the staged file's
// name. Only what the import needs is kept; the file is always found by the
// message id.
//
//   auto staged = read_staged_recording(payload);  // "sync: unreadable staged recording"
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::sync {

struct StagedRecordingMeta {
  std::string meeting_id;
  std::uint64_t started_at_ms = 0;
  std::uint64_t duration_ms = 0;
  std::string filename;
  std::string source; // "phone" or "watch"
};

// Reads {"meta": RecordingMeta, "file": text} or its array form [meta, file];
// RecordingMeta likewise as an object or as the array of v, meeting_id,
// started_at_ms, duration_ms, filename, source, platform, device_model (the
// last two may be left out). Unknown keys are skipped; a repeated key, a
// missing one, a wrong type, a `source` other than "phone" or "watch" or a
// `platform` other than "ios", "android" or null is refused.
std::expected<StagedRecordingMeta, std::string> read_staged_recording(std::string_view payload);

} // namespace vorma::app::sync
