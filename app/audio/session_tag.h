// The working folder of a live recording names the meeting its audio belongs
// to, so that audio a killed run left behind (in the working folder, or in a
// folder set aside from it) can still be given to that meeting.
//
//   write_session_tag(working_folder, meeting_id);        // once the meeting is live
//   if (auto owner = read_session_tag(left_folder)) rescue_into(*owner);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::audio {

inline constexpr std::string_view kSessionTagFile = ".meeting";

// Replaces the folder's tag atomically with the meeting id. Errors: "unsafe
// meeting id {}", "write {path}: {cause}".
Status write_session_tag(const std::filesystem::path& folder, std::string_view meeting_id);

// The meeting id the folder's tag names; nothing when there is no tag or it
// holds anything but a lowercase UUID v4 (surrounding white space allowed).
std::optional<std::string> read_session_tag(const std::filesystem::path& folder);

// Folders a working folder's audio can be left in, outside any meeting
// folder: the working folder itself and those set aside from it.
inline constexpr std::string_view kOrphanedPrefix = ".orphaned-";
inline constexpr std::string_view kUnrescuedPrefix = ".unrescued-";

// A meeting deleted on purpose marks the folders still tagged with it, so
// that the audio left there is not brought back as a recording of its own.
inline constexpr std::string_view kDeletedMarkFile = ".deleted";
// A set-aside folder whose rescue failed says so, so that the failure is
// reported once, not at every start that tries again.
inline constexpr std::string_view kRescueFailedFile = ".rescue-failed";

// The working folder (when present) and every set-aside folder in
// `audio_dir`, the set-aside ones sorted by name.
std::vector<std::filesystem::path> left_audio_folders(const std::filesystem::path& audio_dir);

// Marks each of `left_audio_folders` whose tag names the meeting as deleted
// with it. Errors: "unsafe meeting id {}", "write {path}: {cause}" (the
// first; the other folders are still marked).
Status mark_left_audio_deleted(const std::filesystem::path& audio_dir, std::string_view meeting_id);

// Whether the folder carries the mark of the deletion of `meeting_id`.
bool marked_deleted(const std::filesystem::path& folder, std::string_view meeting_id);

} // namespace vorma::app::audio
