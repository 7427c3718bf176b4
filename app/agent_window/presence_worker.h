// The ear's presence worker as its senders see it: told why the ear's
// presence should be reconsidered, it decides whether the ear shows. This
// build has no ear window, so unless a worker is registered on the handle the
// no-op worker hears everything and does nothing.
//
//   presence_worker(app).hold_for_upcoming(true);   // a meeting is about to start
//   wake_presence_worker(app, PresenceReason::Ended); // the meeting's assistant let go
#pragma once

#include <cstdint>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Why the ear's presence is looked at again: the assistant was just used
// (a hold-to-talk release), or an ended meeting's assistant let go.
enum class PresenceReason : std::uint8_t { Used, Ended };

class PresenceWorker {
public:
  virtual ~PresenceWorker() = default;
  // The ear is now held (true) or no longer held (false) for a meeting about to start.
  virtual void hold_for_upcoming(bool held) = 0;
  // Queues a fresh look at the ear's presence; false when the worker has
  // stopped and can take nothing any more.
  virtual bool wake(PresenceReason) { return true; }
};

class NoPresenceWorker final : public PresenceWorker {
public:
  void hold_for_upcoming(bool) override {}
};

// The worker registered on the handle, or the no-op one.
PresenceWorker& presence_worker(AppHandle& app);

// Wakes the worker for `reason`; a worker that has stopped is logged as an
// error and nothing else happens.
void wake_presence_worker(AppHandle& app, PresenceReason reason);

} // namespace vorma::app::agent_window
