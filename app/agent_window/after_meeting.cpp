/*
 * Carries out the work that follows a recording and decides when the session lets go of the ended
 * meeting. A stopped recording queues two blocking tasks: one waits for the microphone and opens
 * the latch, the other starts the write-up turn without waiting. Both go through
 * run_after_meeting, which reads the meeting's assistant, runs the action and ends in
 * on_meeting_ended. That function can be called repeatedly: it returns early while something still
 * holds the meeting, and a later call then does the release.
 */
#include "app/agent_window/after_meeting.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/resolve.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::after_meeting";
constexpr std::string_view kEndOfMeetingTurn = "end-of-meeting turn";
constexpr std::string_view kPostMeetingLatch = "post-meeting latch";

// Whether a recording or an import holds the microphone, or is about to.
bool microphone_taken(AppHandle& app, session::SessionRegistry& session) {
  return session::session_active_or_starting(session) || engine::import_in_progress(app);
}

// Takes the pin out when, under the session lock, nothing is active or
// starting. The import slot has its own lock, read just before rather than
// inside the session lock.
bool take_pin(AppHandle& app, session::SessionRegistry& registry) {
  if (engine::import_in_progress(app)) return false;
  auto session = registry.lock_session();
  // The check and the resets share one lock, so a second caller finds last_meeting_id empty and
  // gets false.
  if (session::active_or_starting(*session) || !session->last_meeting_id) return false;
  session->last_meeting_id.reset();
  // The meeting's own choice goes with the pin, so the lookup after the release falls back to the
  // active workspace.
  session->agent_workspace_choice.reset();
  session->assistant_binding_time.reset();
  return true;
}

// The stopped meeting's assistant, read from its stored row; none when it
// pins "none", is gone or cannot be read.
std::optional<settings::AgentProfile> meeting_assistant(AppState& state,
                                                        const MeetingRef& meeting) {
  if (!state.settings || !state.db) return std::nullopt;
  // One snapshot's copy: the read must not see the settings change under it.
  const settings::AgentSettings agents = state.settings->snapshot()->agents;
  // An exception passing through here would skip the release at the end of run_after_meeting, so
  // it is logged and treated as no assistant.
  try {
    return read_meeting_assistant(*state.db, meeting.meeting_id, agents);
  } catch (const std::exception& e) {
    log::error(kTarget, "agent: reading the meeting's assistant panicked: {}", e.what());
  } catch (...) {
    log::error(kTarget, "agent: reading the meeting's assistant panicked: unknown fault");
  }
  return std::nullopt;
}

} // namespace

void on_meeting_ended(AppHandle& app) {
  const std::shared_ptr<AppState> state = app.state();
  if (!state || !state->session) return;
  // A turn at work or waiting still needs the meeting; the call made once it is idle does the
  // release.
  if (state->assistant && state->assistant->turn_state().busy()) return;
  if (microphone_taken(app, *state->session)) return;
  if (state->assistant && state->assistant->latch_reading()) return;
  // Past this point this call took the pin itself, so the new profile and the wake follow once per
  // release.
  if (!take_pin(app, *state->session)) return;
  // The lock is released: the bubble now hears the active workspace's assistant.
  resolve_agent_profile(app);
  wake_presence_worker(app, PresenceReason::Ended);
}

MicrophoneFree wait_microphone_free(AppHandle& app, const MicrophoneWait& wait) {
  const auto now = [&wait] { return wait.now ? wait.now() : std::chrono::steady_clock::now(); };
  // Fixed once at the start, so the limit covers the whole wait. With the defaults of 10000 and
  // 100 ms, and a clock moved by the sleeps alone, the microphone is looked at 101 times with 100
  // sleeps between.
  const auto deadline = now() + wait.limit;
  for (;;) {
    const std::shared_ptr<AppState> state = app.state();
    if (state && state->session && !microphone_taken(app, *state->session))
      return MicrophoneFree::Free;
    // Tested after the microphone, so a zero limit still gets one look, and a release during the
    // last sleep counts as free.
    if (now() >= deadline) return MicrophoneFree::TimedOut;
    if (wait.sleep)
      wait.sleep(wait.step);
    else
      std::this_thread::sleep_for(wait.step);
  }
}

Status end_of_meeting_turn(AppHandle& app, const settings::AgentProfile& profile,
                           const MeetingRef& meeting) {
  const std::shared_ptr<AppState> state = app.state();
  if (!state || !state->assistant) return fail(std::string(kNoAgentWindow));
  return state->assistant->start_end_of_meeting_turn(app, profile, meeting);
}

Status post_meeting_latch_action(AppHandle& app, const settings::AgentProfile& profile,
                                 const MeetingRef& meeting) {
  const std::shared_ptr<AppState> state = app.state();
  if (!state || !state->assistant) return fail(std::string(kNoAgentWindow));
  return state->assistant->open_post_meeting_latch(app, profile, meeting.meeting_id);
}

void run_after_meeting(AppHandle& app, const MeetingRef& meeting, std::string_view label,
                       bool check_backend, const AfterMeetingAction& action) {
  const std::shared_ptr<AppState> state = app.state();
  if (!state) return;
  if (const std::optional<settings::AgentProfile> profile = meeting_assistant(*state, meeting)) {
    // A default Status is a success, so without check_backend the action runs straight away.
    Status ready;
    if (check_backend)
      ready = state->assistant ? state->assistant->check_assistant_backend(app, *profile)
                               : Status(fail(std::string(kNoAgentWindow)));
    if (!ready) {
      log::info(kTarget, "agent: no {}: {}", label, ready.error().message);
    } else if (Status done = action(app, *profile, meeting); !done) {
      log::info(kTarget, "agent: no {}: {}", label, done.error().message);
    }
  }
  // Reached after a success, a failure or no assistant at all. If the action left a turn working
  // or the latch open, this call finds the meeting held and keeps the pin.
  on_meeting_ended(app);
}

void post_meeting_latch(AppHandle& app, const MeetingRef& meeting, const MicrophoneWait& wait) {
  if (wait_microphone_free(app, wait) == MicrophoneFree::TimedOut) {
    log::info(kTarget, "agent: no post-meeting latch: the microphone is still taken");
    // The pin stays as well: while the microphone is taken, on_meeting_ended would refuse the
    // release anyway.
    return;
  }
  // Passing false skips the back end check, so a back end that is not ready does not by itself
  // keep the latch shut.
  run_after_meeting(app, meeting, kPostMeetingLatch, false, post_meeting_latch_action);
}

void release_discarded_assistant(AppHandle& app, const MicrophoneWait& wait) {
  if (wait_microphone_free(app, wait) == MicrophoneFree::TimedOut) {
    log::info(kTarget,
              "agent: a discarded recording's assistant was not let go: the microphone was not "
              "released within {}s",
              std::chrono::duration_cast<std::chrono::seconds>(wait.limit).count());
    return;
  }
  if (app.state()) on_meeting_ended(app);
}

void start_after_meeting(AppHandle& app, const MeetingRef& meeting, const MicrophoneWait& wait) {
  // The meeting and the wait are copied because the caller's references may be gone when the tasks
  // run; app is captured by reference and must outlive both tasks.
  app.runtime().spawn_blocking([&app, meeting, wait] { post_meeting_latch(app, meeting, wait); });
  app.runtime().spawn_blocking([&app, meeting] {
    run_after_meeting(app, meeting, kEndOfMeetingTurn, true, end_of_meeting_turn);
  });
}

} // namespace vorma::app::agent_window
