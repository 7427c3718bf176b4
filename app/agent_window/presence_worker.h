// The ear's presence worker as its senders see it: told why the ear's
// presence should be reconsidered, it decides whether the ear shows. Every
// presence change is one job on one queue, run in order on the thread
// "agent-stay". A build without the ear's windows registers no worker, and
// the no-op worker hears everything and does nothing.
//
//   presence_worker(app).hold_for_upcoming(true);     // a meeting is about to start
//   wake_presence_worker(app, PresenceReason::Ended);  // the meeting's assistant let go
//   wake_presence_worker(app, PresenceReason::switched(false));
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Why the ear's presence is looked at again. `Switched`, `Kept` and
// `Reminder` carry a flag: the new `agentWindowEnabled`, the new
// `agentWindowKeepOnScreen`, and whether the ear is now held for a meeting
// about to start.
class PresenceReason {
public:
  enum class Tag : std::uint8_t {
    Boot,
    Switched,
    Kept,
    Meeting,
    Asked,
    Used,
    Ended,
    Reminder,
    Tick
  };

  static const PresenceReason Boot;
  static const PresenceReason Meeting;
  static const PresenceReason Asked;
  static const PresenceReason Used;
  static const PresenceReason Ended;
  static const PresenceReason Tick;
  static constexpr PresenceReason switched(bool enabled) { return {Tag::Switched, enabled}; }
  static constexpr PresenceReason kept(bool keep) { return {Tag::Kept, keep}; }
  static constexpr PresenceReason reminder(bool held) { return {Tag::Reminder, held}; }

  constexpr Tag tag() const { return tag_; }
  constexpr bool flag() const { return flag_; }
  bool operator==(const PresenceReason&) const = default;

private:
  constexpr PresenceReason(Tag tag, bool flag) : tag_(tag), flag_(flag) {}
  Tag tag_;
  bool flag_;
};

inline constexpr PresenceReason PresenceReason::Boot{Tag::Boot, false};
inline constexpr PresenceReason PresenceReason::Meeting{Tag::Meeting, false};
inline constexpr PresenceReason PresenceReason::Asked{Tag::Asked, false};
inline constexpr PresenceReason PresenceReason::Used{Tag::Used, false};
inline constexpr PresenceReason PresenceReason::Ended{Tag::Ended, false};
inline constexpr PresenceReason PresenceReason::Tick{Tag::Tick, false};

// The job label and log text: "Boot", "Meeting", …; "Switched(true)",
// "Kept(false)", "Reminder(true)" for the flagged ones.
std::string presence_reason_text(PresenceReason reason);

class PresenceWorker {
public:
  using Job = std::function<void(AppHandle&)>;

  virtual ~PresenceWorker() = default;
  // The ear is now held (true) or no longer held (false) for a meeting about to start.
  virtual void hold_for_upcoming(bool held) = 0;
  // Queues a fresh look at the ear's presence; false when the worker has
  // stopped and can take nothing any more.
  virtual bool wake(PresenceReason) { return true; }
  // Queues `job` behind everything sent before, under `label` ("show",
  // "hide", "menu"); false when the worker has stopped.
  virtual bool send(std::string label, Job job) {
    (void)label;
    (void)job;
    return true;
  }
};

class NoPresenceWorker final : public PresenceWorker {
public:
  void hold_for_upcoming(bool) override {}
};

// The worker registered on the handle, or the no-op one.
PresenceWorker& presence_worker(AppHandle& app);

// Wakes the worker for `reason`; a worker that has stopped is logged as an
// error and nothing else happens. Never waits for the worker.
void wake_presence_worker(AppHandle& app, PresenceReason reason);
// Sends a job the same way, with the same failure log.
void send_presence_job(AppHandle& app, std::string label, PresenceWorker::Job job);

} // namespace vorma::app::agent_window
