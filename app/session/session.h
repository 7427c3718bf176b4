// The recording session registry: the one `SessionState` behind the session
// lock, the parked start behind the pending lock, and the boot-mode flag. The
// application state holds it and the speech engine keeps a shared handle.
//
// Lock order: the session lock before the pending lock, never the reverse (the
// pending slot's operations never take the session lock). Neither lock is held
// across database work, window work or event emission.
//
//   if (session_active_or_starting(registry)) return refuse();
//   if (!begin_session_if_idle(registry, std::move(request), provenance)) log_refusal();
//   end_live_session(registry, generation_seen);   // a stale stop does nothing
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/session/pending.h"
#include "app/session/session_state.h"

namespace vorma::app::session {

// How the boot decided to show the program: not yet, the app, or onboarding.
enum class AppMode : std::uint8_t { Unset, App, Onboarding };

class SessionRegistry {
public:
  // The record, under the session lock for as long as the guard lives.
  class Guard {
  public:
    SessionState& operator*() const { return *state_; }
    SessionState* operator->() const { return state_; }

  private:
    friend class SessionRegistry;
    Guard(std::mutex& mutex, SessionState& state) : lock_(mutex), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    SessionState* state_;
  };

  SessionRegistry() = default;
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // Holds are short and do no I/O; the pending slot may be used inside one.
  Guard lock_session() { return Guard(session_mutex_, session_); }

  // Waits, with `guard`'s lock released meanwhile, until the session-changed
  // condition is notified (the engine's stop notifies it when it ends).
  void wait_session_changed(Guard& guard) { session_changed_.wait(guard.lock_); }
  void notify_session_changed() { session_changed_.notify_all(); }

  PendingSlot& pending() { return pending_; }
  const PendingSlot& pending() const { return pending_; }

  AppMode app_mode_flag() const;
  // App when `app`, else Onboarding.
  void set_app_mode_flag(bool app);

private:
  std::mutex session_mutex_;
  std::condition_variable session_changed_;
  SessionState session_;
  PendingSlot pending_;
  mutable std::mutex app_mode_mutex_;
  AppMode app_mode_ = AppMode::Unset;
};

// Back to idle (see `reset_session_state`): for an import that ends, is
// cancelled or fails, and for a recording start whose thread failed.
void reset_session(SessionRegistry& registry);

// The live recording's meeting; nothing when nothing is recording.
std::optional<std::string> active_meeting_id(SessionRegistry& registry);

// True while a meeting is live, a start is under way or the session is busy.
bool session_active_or_starting(SessionRegistry& registry);

// Claims the session for a start when it is idle; otherwise drops the request
// and answers false, leaving the record untouched. `park_generation`: the
// pending generation of a start taken out of the pending slot.
bool begin_session_if_idle(SessionRegistry& registry, StartRequest request,
                           StartProvenance provenance,
                           std::optional<std::uint64_t> park_generation = std::nullopt);

// Forgets the app the user asked to reclassify (the edit was refused).
void clear_reclassify_pick(SessionRegistry& registry);

// Stops the live recording of `generation`. A stop for another generation, or
// with nothing live, logs that it was a no-op and answers false.
bool end_live_session(SessionRegistry& registry, std::uint64_t generation);

// Runs `work(SessionState&)` under the session lock only while the recording
// that went live at `generation` is still live; answers whether it ran.
template <class Work>
bool with_live_generation(SessionRegistry& registry, std::uint64_t generation, Work&& work) {
  auto session = registry.lock_session();
  if (!is_live_generation(*session, generation)) return false;
  std::forward<Work>(work)(*session);
  return true;
}

// Runs `work(SessionState&)` under the session lock only while the call
// tracking of `tracking_generation` is still valid; answers whether it ran.
template <class Work>
bool with_tracking_generation(SessionRegistry& registry, std::uint64_t tracking_generation,
                              Work&& work) {
  auto session = registry.lock_session();
  if (!is_tracking_generation(*session, tracking_generation)) return false;
  std::forward<Work>(work)(*session);
  return true;
}

// Parks `start` only while the session is as the caller saw it: nothing live,
// nothing starting, not busy and still at `seen_generation`. Checked and parked
// in one hold of the session lock. Answers the pending generation, or nothing
// when the session moved on or another start is already parked (the new start
// is dropped either way).
std::optional<std::uint64_t> park_if_session_unchanged(SessionRegistry& registry,
                                                       PendingStart start,
                                                       std::uint64_t seen_generation);

// Stages the resume of a meeting left 'restarting' by an in-app restart; a
// start already parked wins and the resume is dropped.
std::optional<std::uint64_t> stage_restart_recovery(SessionRegistry& registry,
                                                    std::string meeting_id);

} // namespace vorma::app::session
