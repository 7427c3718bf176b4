/*
 * Passes the recording side's calls on to the assistant's own functions and registers the object
 * that does so. The hooks keep no state of a meeting; they hold how to wait for the microphone and
 * a callback that tells whether it listens.
 */
#include "app/agent_window/recording_hooks.h"

#include <memory>
#include <string>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"

namespace vorma::app::agent_window {

void AssistantRecordingHooks::resolve_agent_profile(AppHandle& app) {
  agent_window::resolve_agent_profile(app);
}

void AssistantRecordingHooks::stop_assistant(AppHandle& app) {
  auto state = app.state();
  if (state && state->assistant) state->assistant->stop_current_turn(app);
}

void AssistantRecordingHooks::end_of_meeting(AppHandle& app, std::string_view meeting_id,
                                             std::uint64_t generation) {
  start_after_meeting(app, MeetingRef{std::string(meeting_id), generation}, wait_);
}

void AssistantRecordingHooks::on_meeting_ended(AppHandle& app, std::string_view) {
  agent_window::on_meeting_ended(app);
}

// The task gets its own copy of wait_, so it doesn't need this object once started. It holds app
// by reference, so app has to outlive it.
void AssistantRecordingHooks::release_discarded_assistant(AppHandle& app) {
  // The discard path calls from a runtime worker; the wait for the
  // microphone sleeps on the blocking pool instead.
  app.runtime().spawn_blocking(
      [&app, wait = wait_] { agent_window::release_discarded_assistant(app, wait); });
}

void register_assistant_recording_hooks(AppHandle& app) {
  // Looks up the window's parts at each call, because the hooks may be registered before those
  // exist; until then the answer is false.
  auto listening = [&app] {
    auto parts = window_parts(app);
    return parts && question_mic_listening(parts->listening);
  };
  app.manage<engine::RecordingAssistantHooks>(
      std::make_shared<AssistantRecordingHooks>(MicrophoneWait{}, std::move(listening)));
}

} // namespace vorma::app::agent_window
