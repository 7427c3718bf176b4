// Dictation into a small X client in browser tests: what the rig needs, and
// the tone the fixture recogniser hears as words.
//
//   describe("…", { skip: missingDictationRig() }, () => { … playVoices(…, [DICTATION_TONE]) … });
import { hasTool, missingPrerequisite } from "./harness.mjs";
import { missingFixtureModels } from "./models.mjs";
import { missingTestPulse } from "./recording_tools.mjs";
import { missingXClient } from "./x_client.mjs";

export const DICTATION_TONE = { hz: 437, seconds: 2, silence: 1, offset: 0 };

/** Why a dictation of fixture speech into the X client cannot run here, or false. */
export function missingDictationRig() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return missingXClient() || missingTestPulse(hasTool, ["VORMA_TEST_MIC_FEED_SINK"]);
}
