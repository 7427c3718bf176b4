// The work that finishes a stopped recording (or an import) once its audio
// lies in the meeting folder: voice-reference learning and archiving, old raw
// files retired, the segment manifest appended for a resumed run, the front
// end told ("audio:processed"), and then the after-meeting chain (anchor
// sweep, automatic summary, post-meeting actions), which waits for `mix_done`.
//
//   spawn_post_stop(app, PostStopJob{.claim = token, .meeting_id = id, ...});
//   run_post_stop_hooks_for(app, id, mix_done);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/persistence/recording_registries.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

struct PostStopJob {
  std::optional<std::uint64_t> claim; // the post-stop slot's token, if claimed
  std::string meeting_id;
  std::uint64_t generation = 0; // of the stopped session
  std::filesystem::path meeting_dir;
  MixDone mix_done;
  double offset = 0; // where this run starts on the meeting's timeline
  bool audio_recording_enabled = true;
};

// Starts the "post-stop" thread. When it cannot start: logged, the slot
// released and `mix_done` signalled.
void spawn_post_stop(AppHandle& app, PostStopJob job);
// The thread's body.
void post_stop_work(AppHandle& app, PostStopJob job);

// Removes "mic.raw" and "system.raw" of the old raw scheme, ignoring failures.
void retire_old_raws(const std::filesystem::path& meeting_dir);

// How long the after-meeting chain waits for `mix_done` before it exports anyway.
inline constexpr std::chrono::milliseconds kMixDoneTimeout{120'000};

// Claims the summary slot and spawns the after-meeting chain.
void run_post_stop_hooks(AppHandle& app, std::string meeting_id, MixDone mix_done);
// The same with another wait for `mix_done` (tests).
void run_post_stop_hooks(AppHandle& app, std::string meeting_id, MixDone mix_done,
                         std::chrono::milliseconds mix_done_timeout);
// The same, when the application state is registered; otherwise nothing.
void run_post_stop_hooks_for(AppHandle& app, std::string meeting_id, MixDone mix_done);

// Emits `event` without a payload to the window `label` only.
Status emit_event_with_text(AppHandle& app, std::string_view label, std::string_view event);

} // namespace vorma::app::engine
