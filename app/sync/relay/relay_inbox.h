// The receiving half of a relay link: the events that came and were not yet
// taken, and the pokes since the last receive. The end of the link stays once
// it comes: every later receive sees it again, as a closed socket does, and
// nothing queued after it is seen. Safe from any thread.
//
//   inbox.deliver(vorma::sync::RelayFrame{bytes}); // from the reading side
//   inbox.poke();                                  // from anywhere
//   RelayReceive next = inbox.next(deadline);      // the link's `recv`
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/sync/relay/relay_link.h"

namespace vorma::app::sync {

class RelayInbox {
public:
  // A poke if one came, else the oldest event, else `RelayTimedOut` once
  // `deadline` passes.
  RelayReceive next(SteadyTime deadline);
  // Wakes a waiting `next` (or the next one) with `RelayPoked`.
  void poke();
  // Queues an event; nothing follows the end of the link.
  void deliver(vorma::sync::RelayEvent event);

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<vorma::sync::RelayEvent> events_;
  int pokes_ = 0;
};

} // namespace vorma::app::sync
