// The time a dictation reads and the waits it makes, behind one small
// interface so that its timing rules (the Escape windows, the silence limit,
// the display holds) can be driven by a test's clock instead of real sleeps.
//
//   SteadySessionClock clock;
//   const auto started = clock.now();
//   clock.sleep(std::chrono::milliseconds(10));
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "app/dictation/dictation_manager.h"

namespace vorma::app::dictation {

class SessionClock {
public:
  virtual ~SessionClock() = default;
  virtual Clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The monotonic clock and this thread's sleep.
class SteadySessionClock final : public SessionClock {
public:
  Clock::time_point now() override { return Clock::now(); }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Whole milliseconds from `from` to `to`, zero when `to` is earlier.
inline std::int64_t elapsed_ms(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace vorma::app::dictation
