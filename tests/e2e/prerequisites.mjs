// A test's prerequisites: the built programs, chromium, the tools and the test
// services it needs. Each `missing…()` check answers why one is missing, or
// false, and the file or test skips with that reason when run by hand. Under
// scripts/test, which installs, builds and starts everything first
// (VORMA_TEST_REQUIRE_ALL=1), a missing one is a fault of the run: the check
// throws with its name, so that the file fails rather than skipping unseen.

/** `reason` (a missing prerequisite, or false) as a skip reason; throws it under scripts/test. */
export function skipOrFail(reason) {
  if (reason && process.env.VORMA_TEST_REQUIRE_ALL === "1")
    throw new Error(`a prerequisite is missing (VORMA_TEST_REQUIRE_ALL=1): ${reason}`);
  return reason;
}
