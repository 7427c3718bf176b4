// The time the relay link runs on: its keep-alive ticks, its silence check,
// its pauses between connects and its link-code expiry. Tests hand the link a
// clock they move on by hand (testing/manual_clock.h), so nothing waits for
// real time.
//
//   LinkClock& clock = system_link_clock();
//   if (!pause_unless_stopped(clock, std::chrono::seconds(4), stop)) return;  // cancelled
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace vorma::app::remote_mcp {

class LinkClock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~LinkClock() = default;

  // Monotonic time.
  virtual TimePoint now() const = 0;
  // Wall-clock time in whole seconds since the Unix epoch.
  virtual std::int64_t unix_seconds() const = 0;
  // Waits on `cv` (with `lock` held) until it is notified or this clock
  // reaches `deadline`. May return early: callers check their condition again.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          TimePoint deadline) = 0;
};

// The system's steady and wall clocks.
LinkClock& system_link_clock();

// Waits `pause` on `clock`; false, at once, when `stop` is requested first.
bool pause_unless_stopped(LinkClock& clock, std::chrono::milliseconds pause, std::stop_token stop);

} // namespace vorma::app::remote_mcp
