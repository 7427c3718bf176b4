// The silence timer of a live recording: a "silence-timer" thread per session
// that wakes every 15 seconds and, after ten minutes without speech, raises a
// "recording.quiet" card offering to stop. The generation lets a timer of an
// earlier session end at its next wake-up.
//
//   start_silence_timer("sessionStarted", app);   // from the session start
//   start_silence_timer("sessionStopped", app);   // from the stop
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Process-wide, held by the application state.
struct SilenceTimerState {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> generation{0};
};

// "sessionStarted" starts a timer, "sessionStopped" stops it, anything else does nothing.
void start_silence_timer(std::string_view event_type, AppHandle& app);

} // namespace vorma::app::engine
