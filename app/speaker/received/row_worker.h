// The worker that recomputes the likely people of received meetings off the
// caller's thread: meetings are queued (once each) and the worker wakes.
//
//   enqueue_row_maybes(*state->row_maybes, {meeting_id});
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <span>
#include <string>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class Connection;
}

namespace vorma::app::speaker {

class RowMaybesQueue {
public:
  void enqueue(std::span<const std::string> meeting_ids);
  // Waits until ids are queued or `stop` is asked; takes them all.
  std::set<std::string> wait_and_take();
  // Wakes the worker for good (shutdown).
  void stop();
  bool stopped() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::set<std::string> queued_;
  bool stopped_ = false;
};

void enqueue_row_maybes(RowMaybesQueue& queue, std::span<const std::string> meeting_ids);

// Queues the received meetings of the last 14 days; a read error is logged
// ("speaker: row_maybes_recent_failed err={}").
void enqueue_recent_received(database::Connection& conn, RowMaybesQueue& queue);

// The loop of the worker's thread: each wake takes every queued meeting as
// one batch and, in the mode "suggestOnly", recomputes and stores the
// candidates of those that are received and recent, then announces
// `db:invalidated` rowMaybes when any changed. Returns when the queue is
// stopped or the application state is not available.
void row_maybes_worker(AppHandle& app);

} // namespace vorma::app::speaker
