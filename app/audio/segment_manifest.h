// The segment manifest `segments.json` of a meeting's audio folder: the
// stretch files of a meeting recorded in several stretches, in order, each
// with the meeting time at which it begins; and the `.pending_offset` file
// that carries a resumed stretch's offset across a crash.
//
//   archive_previous_audio(folder);          // audio.mp3 → audio_<n>.mp3
//   write_pending_offset(folder, 62.5);
//   ... the new stretch's audio.mp3 moves in ...
//   append_segment_manifest(folder, 62.5);   // lists it, consumes the offset
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::audio {

// One manifest entry: a stretch file inside the meeting folder and the
// meeting time (seconds) at which its first sample plays.
struct AudioSegment {
  std::string file;
  double meeting_time_offset = 0.0;

  bool operator==(const AudioSegment&) const = default;
};

// Parses a manifest: a JSON array whose elements are objects with "file" and
// "meetingTimeOffset" (other keys ignored; a missing or repeated key fails) or
// two-element arrays [file, offset]. Anything wrong fails the whole manifest.
Result<std::vector<AudioSegment>> read_segment_manifest(std::string_view text);

// The manifest file at `path` read and parsed. Errors: "read {path}: {cause}",
// "parse manifest: {cause}".
Result<std::vector<AudioSegment>> load_segment_manifest(const std::filesystem::path& path);

// The manifest's fixed layout: "[", each entry as an indented object with
// "file" then "meetingTimeOffset", "]" with no final line break; numbers in
// their shortest round-trip form with whole values as "12.0". The error is
// the cause alone (a name that is not UTF-8).
Result<std::string> serialize_segment_manifest(std::span<const AudioSegment> segments);

// Replaces `folder`/segments.json atomically with `segments`. Errors:
// "Failed to serialize segments.json: {}", "Failed to write segments.json: {}".
Status write_segment_manifest(const std::filesystem::path& folder,
                              std::span<const AudioSegment> segments);

// Lists the stretch just stored in `folder` at meeting time `offset`: the
// previous unnumbered entry takes its archived number, the current file is
// appended and the pending offset is consumed. An offset of 0 or less does
// nothing. Never fails: problems are logged.
void append_segment_manifest(const std::filesystem::path& folder, double offset);

// Gives the unnumbered file of the previous stretch (audio.mp3, .wav, .m4a)
// the lowest free number, with its track files.
void archive_previous_audio(const std::filesystem::path& folder);

// Replaces `.pending_offset` with `offset` ("120", "62.5"); a failure is logged.
void write_pending_offset(const std::filesystem::path& folder, double offset);

// The pending offset of an interrupted resume: `.pending_offset`, else
// `.pending_offset.consuming`, the first that reads and parses.
std::optional<double> read_pending_offset(const std::filesystem::path& folder);

// The warning for a manifest name that is not one plain file name:
// "ignoring non-plain segment filename: " and the name quoted.
std::string non_plain_segment_warning(std::string_view name);

} // namespace vorma::app::audio
