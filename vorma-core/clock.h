// Wall-clock time for stored values and an injectable sleeper for code that waits.
//
//   double stamp = vorma::now_seconds();
//   sleeper.sleep_for(std::chrono::milliseconds(150));
#pragma once

#include <chrono>
#include <cstdint>

namespace vorma {

// Seconds since the Unix epoch as a double; every stored time uses it.
double now_seconds();

// Milliseconds since the Unix epoch with sub-millisecond precision; 0 before 1970.
double now_epoch_ms();

// The frame_time clock: the system's monotonic time that stops during
// suspend, in 100 ns units; the time base every lane's capture clock shares.
std::uint64_t unbiased_interrupt_time();

// Waits for a while. Tests pass a fake that records the waits instead of sleeping.
class Sleeper {
public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real sleeper: blocks the calling thread.
Sleeper& real_sleeper();

} // namespace vorma
