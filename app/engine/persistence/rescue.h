// The rescue of a recording an earlier run left unfinished: the working
// folder's audio (streamed MP3 and voice-reference data, or the old raw
// sample files) moves into the meeting's folder and gets its post-stop work.
//
//   rescue_orphans("3f6c…", app);   // before the interrupted meeting goes live again
//   rescue_killed_recording(app, killed_id);   // at boot, for a run killed mid-recording
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/engine/persistence/recording_neighbours.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// How the rescue waits for the meeting's post-stop slot while another holder
// has it. Tests register shorter waits with `app.manage`.
struct RescueTiming {
  std::chrono::milliseconds slot_retry{200};
  std::chrono::milliseconds slot_wait{std::chrono::seconds(30)};
};

// Synchronous on the caller's thread; holds the meeting's post-stop slot.
void rescue_orphans(std::string_view meeting_id, AppHandle& app);

// For a meeting that start-up recovery ended from 'recording' (the program
// was killed while it recorded): when the working folder is still there, its
// audio is rescued into that meeting, which is not resumed. Call before the
// first capture start. True when the rescue ran.
bool rescue_killed_recording(AppHandle& app, std::string_view meeting_id);

// A raw file's length in seconds (bytes / 64000), nothing when it cannot be queried.
std::optional<double> raw_seconds(const std::filesystem::path& path);

// Enrolment's audio source over the old raw files "mic.raw" and "system.raw"
// of `meeting_dir`, whose first sample lies at meeting time `base_offset`.
// Each file opens on first use; one that cannot open gives nothing from then on.
speaker::ClipExtractor old_raw_windows(const std::filesystem::path& meeting_dir, double base_offset);

} // namespace vorma::app::engine
