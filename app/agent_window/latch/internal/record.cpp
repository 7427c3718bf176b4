/*
 * Keeps the time of the running span. The deadline is stored as a length after the start, so what
 * is left is always worked out from the clock and nothing has to tick.
 */
#include "app/agent_window/latch/internal/record.h"

#include <algorithm>

namespace vorma::app::agent_window::internal {

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since,
                         std::chrono::steady_clock::time_point now) {
  // Without this an earlier `now` would turn a negative difference into a huge unsigned number.
  if (now <= since) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

LatchRecord::LatchRecord(Clock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point LatchRecord::begin_span(std::chrono::milliseconds length) {
  // Read once, so the stored start and the returned one are the same.
  const auto started_at = now();
  std::lock_guard lock(mutex_);
  span_ = Span{static_cast<std::uint64_t>(length.count()), started_at, length};
  return started_at;
}

void LatchRecord::clear_span() {
  std::lock_guard lock(mutex_);
  span_.reset();
}

// Takes no lock itself, so it works on the span under the caller's lock and on a copy alike.
std::uint64_t LatchRecord::remaining_ms(const Span& span) const {
  const std::uint64_t elapsed = elapsed_ms(span.started_at, now());
  return elapsed >= span.deadline_ms ? 0 : span.deadline_ms - elapsed;
}

std::optional<std::uint64_t> LatchRecord::left_ms() const {
  std::lock_guard lock(mutex_);
  if (!span_) return std::nullopt;
  const std::uint64_t left = remaining_ms(*span_);
  // A span that ran out and one that was cleared look the same to the caller.
  if (left == 0) return std::nullopt;
  return left;
}

std::optional<LatchReading> LatchRecord::reading() const {
  std::optional<Span> span;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the clock and the sums run outside the lock.
    span = span_;
  }
  if (!span) return std::nullopt;
  const std::uint64_t left = remaining_ms(*span);
  LatchReading reading;
  // Rounded up: 59,001 ms read as 60 and 1 ms as 1. A span that ran out but was not cleared still
  // gives a reading, of 0 seconds.
  reading.seconds = static_cast<std::uint32_t>((left + 999) / 1000);
  reading.taking = taking.load();
  if (left > 0) {
    // At least 1, so a span of no length cannot divide by zero.
    const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(span->length.count(), 1));
    reading.fraction = static_cast<float>(std::min(left, length)) / static_cast<float>(length);
  }
  return reading;
}

} // namespace vorma::app::agent_window::internal
