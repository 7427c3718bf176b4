#include "app/remote_mcp/link_clock.h"

namespace vorma::app::remote_mcp {

namespace {

class SystemLinkClock final : public LinkClock {
public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_seconds() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  TimePoint deadline) override {
    cv.wait_until(lock, deadline);
  }
};

} // namespace

LinkClock& system_link_clock() {
  static SystemLinkClock clock;
  return clock;
}

bool pause_unless_stopped(LinkClock& clock, std::chrono::milliseconds pause, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable woken;
  std::stop_callback wake(stop, [&] {
    std::lock_guard lock(mutex);
    woken.notify_all();
  });
  const LinkClock::TimePoint deadline = clock.now() + pause;
  std::unique_lock lock(mutex);
  while (!stop.stop_requested() && clock.now() < deadline)
    clock.wait_until(lock, woken, deadline);
  return !stop.stop_requested();
}

} // namespace vorma::app::remote_mcp
