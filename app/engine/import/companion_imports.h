// Recordings the user's phone or watch made, handed over by the sync engine:
// queued in the import batch under the meeting id the device chose, and what
// became of each, which the sync engine reads back and later forgets.
//
//   enqueue_companion_recording(app, staged);
//   if (companion_import_state(app, id) == 5) report_imported(id);
//   forget_companion_import(app, id);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// A downloaded phone or watch recording, as the sync engine stages it.
struct StagedRecording {
  std::string meeting_id;           // chosen by the device; must be a lowercase UUID v4
  std::filesystem::path local_path; // the downloaded file
  std::string file_name;            // the recording's own name on the device
  std::string device_name;          // the device's display name
  std::uint64_t recorded_start_ms = 0;
  bool watch = false;
};

// Queues the recording (never refused for being busy). One already queued,
// requeued or running is ignored; one that concluded before is queued again
// as a retry, whose later refusals stay quiet. A meeting id that is not a
// lowercase UUID v4 is refused (state 1) before anything else happens.
void enqueue_companion_recording(AppHandle& app, const StagedRecording& staged);

// The id's `CompanionImportState` code, or 255 when it has none.
std::uint8_t companion_import_state(AppHandle& app, std::string_view meeting_id);

// Removes the id's state and its retry mark.
void forget_companion_import(AppHandle& app, std::string_view meeting_id);

// Drops every queued phone recording (leaving it no state) and marks a running
// one to be forgotten when it settles; whether anything was dropped or marked.
bool drop_companion_imports(AppHandle& app);

// Asks the sync scheduler to run a tick now (it reports a concluded phone
// recording's result); nothing before the application state exists.
void wake_sync_engine(AppHandle& app);

} // namespace vorma::app::engine
