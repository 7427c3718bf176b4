// Ends the running test when something it needs is missing: a tool, a test
// service (the Secret Service, the test PulseAudio daemon) or an X display.
// Run by hand the test skips with `reason`; under scripts/test, which installs
// and starts them all first (VORMA_TEST_REQUIRE_ALL=1), it fails, so that a
// broken set-up cannot pass as skipped tests.
//
//   if (!program_installed("qpdf")) VORMA_SKIP_MISSING("qpdf is not installed");
//   if (!have_tool(tool)) VORMA_SKIP_MISSING(tool << " is not installed");  // streamed
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace vorma::testing {

// Whether the run requires every prerequisite (scripts/test's runs).
inline bool prerequisites_required() {
  const char* value = std::getenv("VORMA_TEST_REQUIRE_ALL");
  return value != nullptr && std::string_view(value) == "1";
}

} // namespace vorma::testing

// `reason` is streamed, as after GTEST_SKIP(). Like GTEST_SKIP(), it returns
// from the function it is in.
#define VORMA_SKIP_MISSING(reason)                                                                 \
  do {                                                                                             \
    if (::vorma::testing::prerequisites_required()) {                                              \
      GTEST_FAIL() << "a prerequisite is missing (VORMA_TEST_REQUIRE_ALL=1): " << reason;          \
    } else {                                                                                       \
      GTEST_SKIP() << reason;                                                                      \
    }                                                                                              \
  } while (false)
