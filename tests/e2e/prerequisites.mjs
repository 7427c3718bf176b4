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

/**
 * Why this computer cannot run the built-in local model, from the program's
 * probe of its hardware, or false; throws it under scripts/test.
 */
export function cannotRunLocalModel(output) {
  const probe = output.split("\n").find((line) => /Device capabilities probed:.*local_llm=false/.test(line));
  if (!probe) return false;
  const hardware = probe.replace(/^.*Device capabilities probed: /, "");
  return skipOrFail(`this computer cannot run the built-in local model (${hardware})`);
}
