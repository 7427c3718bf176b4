// The rescue of a recording an earlier run left unfinished: the working
// folder's audio (streamed MP3 and voice-reference data, or the old raw
// sample files) moves into the meeting's folder and gets its post-stop work.
//
//   rescue_orphans("3f6c…", app);   // before the interrupted meeting goes live again
//   finish_cut_short_post_stop(id, app);   // at boot, for a run killed after a stop
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/engine/persistence/recording_neighbours.h"
#include "vorma-core/error.h"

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
// First the folders set aside as ".orphaned-…" whose tag names the meeting,
// oldest first; then the working folder, unless a recording is live, starting
// or stopping (it is that recording's) or its tag names another meeting. An
// untagged working folder is the meeting's.
void rescue_orphans(std::string_view meeting_id, AppHandle& app);

// Where a rescued stretch lies on the meeting's timeline.
struct RescuedAudio {
  double offset = 0;  // its start
  double seconds = 0; // its length
};

// `rescue_orphans` from another folder the working folder's audio was left
// in (one set aside as ".orphaned-…"). The stretch when something was moved.
// An ended meeting lasts at least as long as the stretch, set before its
// files move (once the tail recovery has completed them).
// A rescue that fails (throws) is logged, and `source` is moved out of every
// later rescue's way as ".unrescued-…", its files kept. So is what is left
// once the rescue took what it could read, when that is only tail journals
// that cannot be read, then marked ".rescue-failed".
std::optional<RescuedAudio> rescue_orphans_from(std::string_view meeting_id,
                                                const std::filesystem::path& source,
                                                AppHandle& app);

// `rescue_orphans_from` for a folder already set aside: a rescue that fails
// (throws) leaves `source` where it is, logs nothing and gives its message;
// unreadable tail journals left alone in it are handled as there.
Result<std::optional<RescuedAudio>> rescue_set_aside_from(std::string_view meeting_id,
                                                          const std::filesystem::path& source,
                                                          AppHandle& app);

// For an ended meeting whose folder still holds "audio.data": its post-stop
// work was cut short (enrolment, the voice-reference archive, the manifest),
// and is done now, holding the slot. An archive the killed run had finished
// is not made twice. True when there was work to finish.
bool finish_cut_short_post_stop(std::string_view meeting_id, AppHandle& app);

// Whether `folder` holds nothing but its bookkeeping (its tag, its marks) and
// empty files; false when it cannot be listed.
bool holds_only_bookkeeping(const std::filesystem::path& folder);

// A file's size; 0 when it is missing or cannot be queried.
std::uintmax_t file_size_or_zero(const std::filesystem::path& path);

// A raw file's length in seconds (bytes / 64000), nothing when it cannot be queried.
std::optional<double> raw_seconds(const std::filesystem::path& path);

// Enrolment's audio source over the old raw files "mic.raw" and "system.raw"
// of `meeting_dir`, whose first sample lies at meeting time `base_offset`.
// Each file opens on first use; one that cannot open gives nothing from then on.
speaker::ClipExtractor old_raw_windows(const std::filesystem::path& meeting_dir,
                                       double base_offset);

} // namespace vorma::app::engine
