// Audio whose working-folder tag names no meeting (a damaged tag, a row the
// journal lost) is still the user's: the next start gives it to the recording
// a killed run left when it started with that audio, and a folder set aside
// with such a tag becomes a recovered meeting of its own.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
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
import { missingTestPulse, sessionStarted, waitFor } from "./recording_tools.mjs";

const SETTINGS = { asrModelVersion: "v2" };
const RECORD_SECONDS = 6;

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK", "VORMA_TEST_MIC_FEED_SINK"]);
}

const skip = skipOrFail(prerequisite());

/** The id with its last hex digit changed, as one damaged byte leaves it. */
function oneDigitOff(id) {
  const last = id.at(-1);
  return id.slice(0, -1) + (last === "0" ? "1" : "0");
}

describe("audio whose tag names no meeting", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-stranded-audio-");
  const audioRoot = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  const working = path.join(audioRoot, ".active_session");
  let browser;
  let program;
  let page;
  let killedId;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  async function restart(name) {
    await page?.close().catch(() => {});
    program = await startProgram({ name, place });
    page = await openListeningPage(browser, program.url, ["engine:event"]);
  }

  test("a damaged tag still gives the killed recording its audio", async () => {
    await restart("stranded-record");
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    await page.invoke("engine_start_session", {});
    killedId = (await sessionStarted(page, 0)).payload.meetingId;
    await new Promise((resolve) => setTimeout(resolve, RECORD_SECONDS * 1000));
    process.kill(program.child.pid, "SIGKILL");
    await program.exited;
    await program.stop();
    const tag = path.join(working, ".meeting");
    assert.equal(fs.readFileSync(tag, "utf8").trim(), killedId);
    // Rewritten in place, as damage leaves it: the file's time stays.
    const { atime, mtime } = fs.statSync(tag);
    fs.writeFileSync(tag, oneDigitOff(killedId));
    fs.utimesSync(tag, atime, mtime);

    await restart("stranded-damaged-tag");
    await waitFor("the working folder's rescue", () => !fs.existsSync(working), 10_000);
    assert.ok(fs.existsSync(path.join(audioRoot, killedId, "audio.mp3")), "no audio.mp3");
    const meetings = await page.invoke("db_fetch_meetings", {});
    assert.deepEqual(meetings.map((m) => m.id), [killedId]);
  });

  test("a set-aside folder whose tag names no meeting becomes a recovered meeting", async () => {
    assert.ok(killedId, "the first test recorded nothing");
    await program.stop();
    const setAside = path.join(audioRoot, ".unrescued-1700000000");
    fs.mkdirSync(setAside);
    const mix = path.join(audioRoot, killedId, "audio.mp3");
    fs.copyFileSync(mix, path.join(setAside, "audio.mp3"));
    fs.writeFileSync(path.join(setAside, ".meeting"), crypto.randomUUID());

    await restart("stranded-set-aside");
    await waitFor("the set-aside folder's rescue", () => !fs.existsSync(setAside), 10_000);
    const meetings = await page.invoke("db_fetch_meetings", {});
    const recovered = meetings.filter((m) => m.id !== killedId);
    assert.equal(recovered.length, 1, JSON.stringify(meetings));
    assert.equal(recovered[0].state, "ended");
    const copy = path.join(audioRoot, recovered[0].id, "audio.mp3");
    assert.equal(fs.statSync(copy).size, fs.statSync(mix).size);
    // The killed recording keeps its own.
    assert.ok(fs.existsSync(mix));
  });
});
