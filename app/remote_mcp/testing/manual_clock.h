// A link clock for tests: time stands still until the test moves it on, and
// every wait on it is recorded (once per deadline: a waiter woken early that
// waits for the same moment again adds nothing), so a test can see what the
// link waits for and let exactly that much time pass.
//
//   ManualClock clock;
//   auto pause = clock.wait_number(0);   // the link's first wait, once it waits
//   clock.advance(*pause);               // wakes every waiter whose time has come
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/remote_mcp/link_clock.h"

namespace vorma::app::remote_mcp::testing {

class ManualClock final : public LinkClock {
public:
  static constexpr std::int64_t kStartUnix = 1'700'000'000;

  TimePoint now() const override { return TimePoint(elapsed()); }
  std::int64_t unix_seconds() const override {
    return kStartUnix + std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
  }

  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  TimePoint deadline) override {
    if (now() >= deadline) return;
    auto waiter = std::make_shared<Waiter>(lock.mutex(), &cv);
    {
      std::lock_guard registry(mutex_);
      waiters_.push_back(waiter);
      if (deadlines_.empty() || deadlines_.back() != deadline) {
        deadlines_.push_back(deadline);
        waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()));
      }
    }
    registered_.notify_all();
    // An advance between the check above and the registration is seen here.
    if (now() < deadline) cv.wait(lock);
    // Off the list before the caller's mutex can go; the caller's lock is
    // let go meanwhile, as a wait lets it go.
    lock.unlock();
    {
      std::lock_guard guard(waiter->guard);
      waiter->active = false;
    }
    {
      std::lock_guard registry(mutex_);
      std::erase(waiters_, waiter);
    }
    lock.lock();
  }

  // Moves time on and wakes every waiter, whose own deadline decides.
  void advance(std::chrono::milliseconds step) {
    elapsed_ns_.fetch_add(std::chrono::nanoseconds(step).count());
    std::vector<std::shared_ptr<Waiter>> waiting;
    {
      std::lock_guard registry(mutex_);
      waiting = waiters_;
    }
    for (const auto& waiter : waiting) {
      std::lock_guard guard(waiter->guard);
      if (!waiter->active) continue;
      std::lock_guard lock(*waiter->mutex);
      waiter->cv->notify_all();
    }
  }

  // Waits (up to `limit` of real time) until the `index`-th wait of the clock
  // has begun, counting from 0; answers its length.
  std::optional<std::chrono::milliseconds>
  wait_number(std::size_t index, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock registry(mutex_);
    if (!registered_.wait_for(registry, limit, [&] { return waits_.size() > index; }))
      return std::nullopt;
    return waits_[index];
  }

  // Waits (up to `limit` of real time) until the latest wait begun on the
  // clock is one of `length`: the next pause, whatever came before it.
  bool await_latest_wait(std::chrono::milliseconds length,
                         std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock registry(mutex_);
    return registered_.wait_for(registry, limit,
                                [&] { return !waits_.empty() && waits_.back() == length; });
  }

  // Every wait so far, in order.
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard registry(mutex_);
    return waits_;
  }

private:
  struct Waiter {
    Waiter(std::mutex* m, std::condition_variable* c) : mutex(m), cv(c) {}
    std::mutex* mutex;
    std::condition_variable* cv;
    // While active, the waiter's mutex and condition variable are alive.
    std::mutex guard;
    bool active = true;
  };

  std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(elapsed_ns_.load()); }

  std::atomic<std::int64_t> elapsed_ns_{0};
  mutable std::mutex mutex_;
  std::condition_variable registered_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  std::vector<TimePoint> deadlines_;
  std::vector<std::chrono::milliseconds> waits_;
};

} // namespace vorma::app::remote_mcp::testing
