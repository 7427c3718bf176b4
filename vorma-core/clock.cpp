/*
 * Reads the system and monotonic clocks and hands out one shared sleeper that really blocks.
 */
#include "vorma-core/clock.h"

#include <time.h>

#include <thread>

namespace vorma {

double now_seconds() { return now_epoch_ms() / 1000.0; }

double now_epoch_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(since).count();
  return ms < 0 ? 0.0 : ms;
}

std::uint64_t unbiased_interrupt_time() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Both parts become 100 ns ticks: 2 s and 350 ns give 20,000,003, the remainder dropped.
  return static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100ULL;
}

namespace {
class ThreadSleeper final : public Sleeper {
public:
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};
} // namespace

Sleeper& real_sleeper() {
  // Built on the first call and kept until exit, so the returned reference stays valid.
  static ThreadSleeper sleeper;
  return sleeper;
}

} // namespace vorma
