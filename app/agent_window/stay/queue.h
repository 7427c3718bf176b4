// The presence queue: one first-in-first-out line of jobs served by the
// thread "agent-stay", started by the first send. A job that throws is
// logged and the next one runs; the thread ends when the queue is dropped.
//
//   PresenceQueue queue;
//   queue.send({"Tick", [] { decide(); }});
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "vorma-core/channel.h"
#include "vorma-core/thread.h"

namespace vorma::app::agent_window {

struct PresenceJob {
  std::string label;
  std::function<void()> run;
};

class PresenceQueue {
public:
  enum class Sent {
    Queued,
    Dropped, // the worker could not be started: every job is dropped
    Stopped, // the worker has ended
  };

  PresenceQueue() = default;
  // Lets the worker finish what is queued, then joins it.
  ~PresenceQueue();
  PresenceQueue(const PresenceQueue&) = delete;
  PresenceQueue& operator=(const PresenceQueue&) = delete;

  // Never waits for the worker.
  Sent send(PresenceJob job);

private:
  std::mutex mutex_;
  bool started_ = false; // a start was tried
  std::optional<channel::Sender<PresenceJob>> sender_;
  NamedThread thread_;
};

} // namespace vorma::app::agent_window
