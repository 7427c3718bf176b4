// A bound on a test that could deadlock: if the watchdog still runs when its
// bound passes, it names the running test and what hung, and ends the test
// program, so a hang fails within the bound instead of at the runner's timeout.
//
//   vorma::testing::HangWatchdog watchdog("publishing after shutdown");
//   step_that_could_deadlock();
//   // the watchdog ends with its scope
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorma-core/deadline_watchdog.h"

namespace vorma::testing {

// Many times what any guarded step takes on a loaded machine, far below the runners' timeouts.
inline constexpr std::chrono::seconds kHangBound{120};

class HangWatchdog {
public:
  explicit HangWatchdog(const std::string& what, std::chrono::seconds bound = kHangBound)
      : deadline_(bound, [test = running_test(), what, bound] {
          std::fprintf(stderr, "%s: %s still hangs after %lld s\n", test.c_str(), what.c_str(),
                       static_cast<long long>(bound.count()));
          std::fflush(stderr);
          std::abort();
        }) {}

private:
  static std::string running_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "(no test)";
  }

  DeadlineWatchdog deadline_;
};

} // namespace vorma::testing
