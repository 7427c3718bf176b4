// The ear's presence worker as its senders see it: told why the ear's
// presence should be reconsidered, it decides whether the ear shows. This
// build has no ear window, so unless a worker is registered on the handle the
// no-op worker hears everything and does nothing.
//
//   presence_worker(app).hold_for_upcoming(true);   // a meeting is about to start
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

class PresenceWorker {
public:
  virtual ~PresenceWorker() = default;
  // The ear is now held (true) or no longer held (false) for a meeting about to start.
  virtual void hold_for_upcoming(bool held) = 0;
};

class NoPresenceWorker final : public PresenceWorker {
public:
  void hold_for_upcoming(bool) override {}
};

// The worker registered on the handle, or the no-op one.
PresenceWorker& presence_worker(AppHandle& app);

} // namespace vorma::app::agent_window
