// A sleeper for tests: records each wait instead of sleeping, from any thread.
//
//   vorma::testing::RecordingSleeper sleeper;
//   options.sleeper = &sleeper;
//   EXPECT_EQ(sleeper.waits().size(), 2u);
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "vorma-core/clock.h"

namespace vorma::testing {

class RecordingSleeper final : public Sleeper {
public:
  void sleep_for(std::chrono::milliseconds duration) override {
    std::lock_guard lock(mutex_);
    waits_.push_back(duration);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    waits_.clear();
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

} // namespace vorma::testing
