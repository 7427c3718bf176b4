// The end of a live recording: the meeting leaves the session, its row is
// ended, the recording is kept, discarded or asked about, its audio moves
// into the meeting folder and the post-stop work starts. Every step after
// the claim is best effort, so a stop always frees the session.
//
//   if (handle_session_stopped(app, generation_seen, StopReason::CallEnded)) announce();
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/engine/speech_engine.h" // StopReason

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// False for the no-op cases (a scoped stop of another generation, nothing
// live while an import holds the session).
bool handle_session_stopped(AppHandle& app, std::optional<std::uint64_t> scope, StopReason reason);

// Ends a dictation holding the meeting microphone, then stops the capture.
void stop_live_capture(AppHandle& app);

// "user", "callEnded", or nothing.
std::optional<std::string> stop_cause_value(StopReason reason);

} // namespace vorma::app::engine
