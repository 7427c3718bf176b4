// A listening clock whose time moves only when the test moves it or when the
// code under test sleeps; a sleep first runs the test's hook (for example to
// commit a line 300 ms into a wait). The capture clock moves with it.
//
//   auto clock = std::make_shared<FakeListeningClock>();
//   clock->on_sleep = [&](auto elapsed) { if (elapsed == 300ms) add_line(); };
//   auto listening = make_listening(clock);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/agent_window/listening_state.h"

namespace vorma::app::agent_window::testing {

class FakeListeningClock final : public ListeningClock {
public:
  using Clock = std::chrono::steady_clock;

  Clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::uint64_t interrupt_ticks() override {
    std::lock_guard lock(mutex_);
    return ticks_at(now_);
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::function<void(std::chrono::milliseconds)> hook;
    std::chrono::milliseconds slept{};
    {
      std::lock_guard lock(mutex_);
      now_ += duration;
      slept_ += duration;
      ++sleeps_;
      slept = slept_;
      hook = on_sleep;
    }
    if (hook) hook(slept);
  }
  void advance(Clock::duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  // The capture clock's reading at `at`.
  std::uint64_t ticks_at(Clock::time_point at) const {
    return kTicksAtStart +
           static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(at - start_).count() / 100);
  }
  int sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

  static constexpr std::uint64_t kTicksAtStart = 50'000'000'000; // well after the machine started
  // Told the whole time slept so far after each sleep.
  std::function<void(std::chrono::milliseconds)> on_sleep;

private:
  mutable std::mutex mutex_;
  const Clock::time_point start_ = Clock::time_point{} + std::chrono::hours(1);
  Clock::time_point now_ = start_;
  std::chrono::milliseconds slept_{};
  int sleeps_ = 0;
};

} // namespace vorma::app::agent_window::testing
