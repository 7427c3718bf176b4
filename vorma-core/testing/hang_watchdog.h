// A bound on a test that could deadlock: if the watchdog is still armed when
// its bound passes, it names the running test and what hung, and ends the test
// program, so a hang fails within the bound instead of at the runner's timeout.
//
//   vorma::testing::HangWatchdog watchdog("publishing after shutdown");
//   step_that_could_deadlock();
//   watchdog.disarm();  // or leave it to the destructor
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace vorma::testing {

// Many times what any guarded step takes on a loaded machine, far below the runners' timeouts.
inline constexpr std::chrono::seconds kHangBound{120};

class HangWatchdog {
public:
  explicit HangWatchdog(std::string what, std::chrono::seconds bound = kHangBound)
      : what_(std::move(what)) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    test_ = info ? std::string(info->test_suite_name()) + "." + info->name() : "(no test)";
    thread_ = std::thread([this, bound] {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, bound, [this] { return disarmed_; })) return;
      std::fprintf(stderr, "%s: %s still hangs after %lld s\n", test_.c_str(), what_.c_str(),
                   static_cast<long long>(bound.count()));
      std::fflush(stderr);
      std::abort();
    });
  }
  ~HangWatchdog() { disarm(); }
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

  void disarm() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

private:
  std::string what_;
  std::string test_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  std::thread thread_;
};

} // namespace vorma::testing
