// What the relay link tests wait with: deadlines from now, and the event a
// receive gave (a failure of the test when it timed out or was poked).
//
//   EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(PeerArrived{}));
#pragma once

#include <chrono>
#include <variant>

#include <gtest/gtest.h>

#include "app/sync/relay/relay_link.h"

namespace vorma::app::sync::testing {

inline SteadyTime in(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}
// Far enough that only a fault reaches it.
inline SteadyTime far_deadline() { return in(std::chrono::seconds(10)); }

inline vorma::sync::RelayEvent event_of(const RelayReceive& received) {
  if (const auto* event = std::get_if<vorma::sync::RelayEvent>(&received)) return *event;
  ADD_FAILURE() << (std::holds_alternative<RelayPoked>(received) ? "poked" : "timed out");
  return vorma::sync::RelayEnded{false};
}

} // namespace vorma::app::sync::testing
