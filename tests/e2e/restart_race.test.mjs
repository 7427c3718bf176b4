// A recording started in the seconds between the models being ready and the
// quit meeting's parked resume: the new recording keeps the session and its
// audio, and the quit meeting, which can no longer resume, ends with its own
// audio instead of staying 'restarting' (shown resuming) for good.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import {
  engineEvent,
  missingTestPulse,
  nextHeard,
  playVoices,
  sessionStarted,
  waitFor,
} from "./recording_tools.mjs";

const HEARD_EVENTS = ["engine:event", "audio:processed", "recording:pending-cleared"];

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  if (!hasTool("sox")) return "sox is not installed";
  return missingTestPulse(hasTool, ["VORMA_TEST_MIC_FEED_SINK"]);
}

const skip = skipOrFail(prerequisite());

describe("a recording started while a quit meeting waits to resume", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-restart-race-");
  const audioDir = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  let browser;
  let program;
  let page;

  async function start(name) {
    program = await startProgram({ name, place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
  }

  /** A new recording: its meeting id once it is live. */
  async function startRecording() {
    const from = (await page.heard()).length;
    const answer = await page.attempt("engine_start_session", { fresh: true });
    assert.ok(answer.ok, `engine_start_session failed: ${answer.error}`);
    return (await sessionStarted(page, from, undefined, 60_000)).payload.meetingId;
  }

  async function stopRecording(id) {
    const from = (await page.heard()).length;
    await page.invoke("engine_stop_session");
    await nextHeard(page, "audio:processed", from, (h) => h.event === "audio:processed", 60_000);
    return id;
  }

  /** The recording files of a meeting's folder. */
  const audioFiles = (id) =>
    fs.existsSync(path.join(audioDir, id))
      ? fs.readdirSync(path.join(audioDir, id)).filter((name) => name.endsWith(".mp3")).sort()
      : [];
  const setAside = () => fs.readdirSync(audioDir).filter((name) => name.startsWith(".orphaned-"));

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the new recording keeps its audio, the quit meeting ends with its own", async () => {
    await start("restart-race-quit");
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    const quitId = await startRecording();
    await playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, "tone.raw"), [
      { hz: 437, seconds: 2, silence: 0, offset: 0 },
    ]);
    await page.close();
    await program.stop(); // the quit meeting is left 'restarting' for the next start

    // Started as soon as the models are ready, before the parked resume runs.
    await start("restart-race-next");
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    const newId = await startRecording();
    assert.notEqual(newId, quitId, "the start resumed the quit meeting");

    await waitFor("the quit meeting's end", async () => {
      const meeting = await page.invoke("db_fetch_meeting", { id: quitId });
      return meeting?.state === "ended";
    }, 30_000);
    const heard = await page.heard();
    assert.ok(
      heard.some((h) => h.event === "recording:pending-cleared" && h.payload?.meetingId === quitId),
      "the parked resume was never cleared",
    );
    assert.equal((await page.invoke("db_fetch_meeting", { id: newId }))?.state, "recording");
    // The resume's rescue never took the live recording's folder, not even to look at its tag.
    assert.match(program.output(), /Rescue: a recording holds the working folder/);
    assert.doesNotMatch(program.output(), new RegExp(`working folder belongs to ${newId}`));
    const quitAudio = audioFiles(quitId);
    assert.ok(quitAudio.includes("audio.mp3"), "the quit meeting has no audio of its own");

    await stopRecording(newId);
    assert.ok(audioFiles(newId).includes("audio.mp3"), "the new recording's audio is gone");
    assert.deepEqual(audioFiles(quitId), quitAudio, "the new recording went to the quit meeting");
    assert.deepEqual(setAside(), [], "audio was left set aside");
    await page.close();
  });
});
