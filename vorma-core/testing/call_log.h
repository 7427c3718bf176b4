// The calls a test's fakes saw, as text lines in the order they came, from
// any thread.
//
//   CallLog log;
//   log.add("stop m1");
//   EXPECT_EQ(log.calls(), (std::vector<std::string>{"stop m1"}));
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorma::testing {

class CallLog {
public:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool has(std::string_view call) const {
    std::lock_guard lock(mutex_);
    return std::ranges::find(calls_, call) != calls_.end();
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

} // namespace vorma::testing
