// The silence timer of a live recording: a "silence-timer" thread per session
// that wakes every 15 seconds and, after ten minutes without speech, raises a
// "recording.quiet" card offering to stop. The generation lets a timer of an
// earlier session end at its next wake-up.
//
//   start_silence_timer("sessionStarted", app);   // from the session start
//   start_silence_timer("sessionStopped", app);   // from the stop
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/session_state.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Process-wide, held by the application state.
struct SilenceTimerState {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> generation{0};
};

// The timer's wall clock and its wait. Without one registered on the handle
// (`app.manage<SilenceTimerClock>(...)`, as tests do) the real ones are used.
struct SilenceTimerClock {
  std::function<std::int64_t()> now_ms; // Unix milliseconds
  std::function<void(std::chrono::milliseconds)> sleep;
};

inline constexpr std::chrono::milliseconds kSilenceTimerWake{15'000};
inline constexpr std::int64_t kQuietAfterMs = 600'000;

// "sessionStarted" starts a timer, "sessionStopped" stops it, anything else does nothing.
void start_silence_timer(std::string_view event_type, AppHandle& app);

// The loop of the timer of `generation`, on the calling thread: returns once
// the timer is stopped or overtaken by a newer one, noticed after a wait.
void run_silence_timer(AppHandle& app, SilenceTimerState& timer, std::uint64_t generation,
                       const SilenceTimerClock& clock);

// What a card about the live recording says of its meeting: the join link
// (none when the meeting has none or it cannot be read) and the call
// application the recording follows (none when it follows none).
struct NudgeCardContext {
  std::optional<std::string> join_url;
  std::optional<std::string> call_app;
};
NudgeCardContext nudge_card_context(AppHandle& app, std::string_view meeting_id,
                                    const session::CallLink& link);

struct SilenceNudge {
  std::string meeting_id;
  NudgeCardContext context;
  std::uint32_t quiet_minutes = 10;
  std::uint64_t session_generation = 0; // the recording the card is about
};
// Hands the "recording.quiet" card (one action, "stop") to the notification
// service; whether it was shown.
bool show_silence_nudge(AppHandle& app, const SilenceNudge& nudge);

} // namespace vorma::app::engine
