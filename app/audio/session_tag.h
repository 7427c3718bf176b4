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

#include "vorma-core/error.h"

namespace vorma::app::audio {

inline constexpr std::string_view kSessionTagFile = ".meeting";

// Replaces the folder's tag atomically with the meeting id. Errors: "unsafe
// meeting id {}", "write {path}: {cause}".
Status write_session_tag(const std::filesystem::path& folder, std::string_view meeting_id);

// The meeting id the folder's tag names; nothing when there is no tag or it
// holds anything but a lowercase UUID v4 (surrounding white space allowed).
std::optional<std::string> read_session_tag(const std::filesystem::path& folder);

} // namespace vorma::app::audio
