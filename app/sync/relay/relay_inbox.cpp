/*
 * Queues relay events and counts pokes under one mutex, waking a reader blocked in next.
 */
#include "app/sync/relay/relay_inbox.h"

#include <utility>
#include <variant>

namespace vorma::app::sync {

RelayReceive RelayInbox::next(SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return pokes_ > 0 || !events_.empty(); });
  // Pokes go ahead of queued events and merge: three before a read give one RelayPoked.
  if (pokes_ > 0) {
    pokes_ = 0;
    return RelayPoked{};
  }
  if (events_.empty()) return RelayTimedOut{};
  vorma::sync::RelayEvent event = events_.front();
  // An end stays queued, so later calls get it again instead of timing out.
  if (!std::holds_alternative<vorma::sync::RelayEnded>(event)) events_.pop_front();
  return event;
}

void RelayInbox::poke() {
  {
    std::lock_guard lock(mutex_);
    ++pokes_;
  }
  changed_.notify_all();
}

void RelayInbox::deliver(vorma::sync::RelayEvent event) {
  {
    std::lock_guard lock(mutex_);
    // Whatever follows an end is dropped, which keeps the end last.
    if (!events_.empty() && std::holds_alternative<vorma::sync::RelayEnded>(events_.back())) return;
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

} // namespace vorma::app::sync
