// The latch record the host's operations and the "agent-latch" worker share:
// single-byte flags each written by one side, and the running span (its
// deadline, start and length) behind a mutex held only to read or write it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "app/agent_window/assistant_host.h"

namespace vorma::app::agent_window::internal {

class LatchRecord {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit LatchRecord(Clock clock);

  std::atomic<bool> stop_requested{false}; // the user's stop: why the worker ended
  std::atomic<bool> open{false};           // from a start until the worker ended
  std::atomic<bool> taking{false};         // a request is being collected
  std::atomic<bool> quitting{false};       // the application is going away

  std::chrono::steady_clock::time_point now() const { return clock_(); }
  // Starts a span of `length` now; answers when it began.
  std::chrono::steady_clock::time_point begin_span(std::chrono::milliseconds length);
  void clear_span();
  // Whole milliseconds left of the running span; none when no span runs or
  // its deadline has passed.
  std::optional<std::uint64_t> left_ms() const;
  // Seconds left (rounded up), taking, and the share left; none while no span runs.
  std::optional<LatchReading> reading() const;

private:
  struct Span {
    std::uint64_t deadline_ms = 0; // after the start
    std::chrono::steady_clock::time_point started_at;
    std::chrono::milliseconds length{0};
  };
  std::uint64_t remaining_ms(const Span& span) const;

  Clock clock_;
  mutable std::mutex mutex_;
  std::optional<Span> span_;
};

// Whole milliseconds from `since` to `now`, 0 when `now` is earlier.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since,
                         std::chrono::steady_clock::time_point now);

} // namespace vorma::app::agent_window::internal
