// The rescue of a recording an earlier run left unfinished: the working
// folder's audio (streamed MP3 and voice-reference data, or the old raw
// sample files) moves into the meeting's folder and gets its post-stop work.
//
//   rescue_orphans("3f6c…", app);   // before the interrupted meeting goes live again
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Synchronous on the caller's thread; holds the meeting's post-stop slot.
void rescue_orphans(std::string_view meeting_id, AppHandle& app);

// A raw file's length in seconds (bytes / 64000), nothing when it cannot be queried.
std::optional<double> raw_seconds(const std::filesystem::path& path);

} // namespace vorma::app::engine
