// The end of a live recording: the meeting leaves the session, its row is
// ended, the recording is kept, discarded or asked about, its audio moves
// into the meeting folder and the post-stop work starts. Every step after
// the claim is best effort, so a stop always frees the session.
//
//   if (handle_session_stopped(app, generation_seen, StopReason::CallEnded)) announce();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/persistence/discard.h"
#include "app/engine/persistence/discard_prompt.h"
#include "app/engine/speech_engine.h" // StopReason

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// What the stop hands on to the discard and the discard prompt; tests put
// fakes in their place.
struct StopHooks {
  std::function<DiscardOutcome(database::DbPool&, std::string_view, AppHandle&, bool)> discard =
      discard_meeting;
  std::function<void(AppHandle&, std::string, DiscardReason, std::uint64_t, MixDone)> ask =
      show_discard_prompt;
};

// False for the no-op cases (a scoped stop of another generation, nothing
// live while an import holds the session).
bool handle_session_stopped(AppHandle& app, std::optional<std::uint64_t> scope, StopReason reason);
bool handle_session_stopped(AppHandle& app, std::optional<std::uint64_t> scope, StopReason reason,
                            const StopHooks& hooks);

// Ends a dictation holding the meeting microphone, then stops the capture.
void stop_live_capture(AppHandle& app);

// "user", "callEnded", or nothing.
std::optional<std::string> stop_cause_value(StopReason reason);

// The name logs print: "User", "MicReleased", "CaptureFailed", "GoLiveRollback".
std::string_view stop_reason_name(StopReason reason);

} // namespace vorma::app::engine
