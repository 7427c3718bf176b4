// A meeting's audio folder: `<audio>/<meeting id>`, with fixed names for every
// stretch file, its two track files and the bookkeeping files beside them.
// The meeting id reaches the file system only through `meeting_audio_folder`,
// which takes nothing but a lowercase UUID v4.
//
//   auto folder = meeting_audio_folder(state.audio_dir, meeting_id);
//   if (!folder) return false;  // not an id: no such folder
//   if (auto file = find_legacy_audio(*folder)) play(*folder / *file);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorma::app::audio {

inline constexpr std::string_view kActiveSessionFolder = ".active_session";
inline constexpr std::string_view kManifestFile = "segments.json";
inline constexpr std::string_view kPendingOffsetFile = ".pending_offset";
inline constexpr std::string_view kPendingOffsetConsumingFile = ".pending_offset.consuming";
inline constexpr std::string_view kMixedFile = "audio.mp3";
inline constexpr std::string_view kDataFile = "audio.data";
inline constexpr std::string_view kMicRawFile = "mic.raw";
inline constexpr std::string_view kSystemRawFile = "system.raw";
inline constexpr std::string_view kSplitTmpSuffix = ".split-tmp";

// `<audio_dir>/<meeting_id>` when the id is a lowercase UUID v4; nothing for
// any other text, which therefore never names a folder.
std::optional<std::filesystem::path> meeting_audio_folder(const std::filesystem::path& audio_dir,
                                                          std::string_view meeting_id);

// Whether the file system reports `path` (links followed); a path that
// cannot be examined counts as absent.
bool path_present(const std::filesystem::path& path);

// Whether `name` is one ordinary file name: non-empty, no separator of either
// kind, no NUL, not "." or "..", no drive ("C:"). Manifest entries that are
// not are never joined to a folder.
bool is_plain_file_name(std::string_view name);

// The meeting's unnumbered audio file: the first of "audio.mp3", "audio.wav",
// "audio.m4a", "mic.m4a" that exists in `folder`.
std::optional<std::string> find_legacy_audio(const std::filesystem::path& folder);

// Where to move a folder out of the way with its audio kept:
// `<audio_dir>/<prefix><unix seconds>`, with "-<n>" added while that is taken.
std::filesystem::path free_set_aside_path(const std::filesystem::path& audio_dir,
                                          std::string_view prefix);

// Whether "mic.raw" or "system.raw" exists in `folder` (the meeting is still
// being processed).
bool has_raw_capture_files(const std::filesystem::path& folder);

// "audio." followed by an extension without a further dot ("audio.mp3"; not
// "audio.mic.mp3", not "audio_0.mp3").
bool is_unnumbered_audio_name(std::string_view name);

// The microphone and system track names of an audio file name: "audio_2.mp3"
// gives "audio_2.mic.mp3" and "audio_2.system.mp3"; a name without a dot gets
// the extension "mp3" ("recording" gives "recording.mic.mp3").
std::pair<std::string, std::string> track_file_names(std::string_view name);

// Renames the tracks of `source_name` in `source_folder` to the tracks of
// `target_name` in `target_folder` (microphone first), replacing a target; a
// missing source track is skipped, a failed rename logs "Failed to move track
// {} → {}: {}" and the next pair is tried.
void move_track_files(const std::filesystem::path& source_folder, std::string_view source_name,
                      const std::filesystem::path& target_folder, std::string_view target_name);

} // namespace vorma::app::audio
