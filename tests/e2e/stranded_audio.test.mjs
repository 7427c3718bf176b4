// Audio whose working-folder tag names no meeting (a damaged tag, a row the
// journal lost) is still the user's: the next start gives it to the recording
// a killed run left when it started with that audio, and a folder set aside
// with such a tag becomes a recovered meeting of its own. A start killed
// between its recovery (which ends the killed recording) and its rescue still
// hands the recording on to the next; and a side file the rescue cannot read
// costs only its own lane.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import {
  artifacts,
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  spawnProgram,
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
  const missing =
    missingPrerequisite() || missingFixtureModels() || (hasTool("mkfifo") ? null : "no mkfifo");
  if (missing) return missing;
  return missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK", "VORMA_TEST_MIC_FEED_SINK"]);
}

const skip = skipOrFail(prerequisite());

/** The id with its last hex digit changed, as one damaged byte leaves it. */
function oneDigitOff(id) {
  const last = id.at(-1);
  return id.slice(0, -1) + (last === "0" ? "1" : "0");
}

describe("audio whose tag names no meeting", { skip, timeout: 600_000 }, () => {
  const place = temporaryHome("vorma-stranded-audio-");
  const audioRoot = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  const working = path.join(audioRoot, ".active_session");
  const tag = path.join(working, ".meeting");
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

  // The meetings the library held when the latest recording was killed.
  let known = new Set();

  /** Records for a while and SIGKILLs the program; answers the meeting's id. */
  async function recordAndKill(name) {
    await program?.stop().catch(() => {});
    await restart(name);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    await page.invoke("engine_start_session", {});
    const id = (await sessionStarted(page, 0)).payload.meetingId;
    known = new Set([id, ...(await page.invoke("db_fetch_meetings", {})).map((m) => m.id)]);
    await new Promise((resolve) => setTimeout(resolve, RECORD_SECONDS * 1000));
    process.kill(program.child.pid, "SIGKILL");
    await program.exited;
    await program.stop(); // keeps its log
    await page.close().catch(() => {});
    page = undefined;
    return id;
  }

  /**
   * A start that ends the killed recording and is killed in its rescue,
   * right after the rescue's touch of audio.data: a pipe in the tag's place
   * holds the rescue there (reading it waits for a writer that never comes).
   */
  async function startKilledInItsRescue(name) {
    const data = path.join(working, "audio.data");
    const before = fs.statSync(data).mtimeMs;
    fs.rmSync(tag, { force: true });
    execFileSync("mkfifo", [tag]);
    const held = spawnProgram({ place });
    try {
      await waitFor(
        "the recovery and the rescue's touch",
        () =>
          held.output().includes("Recovered 1 meeting(s) left in non-terminal state") &&
          fs.statSync(data).mtimeMs !== before,
        60_000,
      );
    } finally {
      process.kill(held.child.pid, "SIGKILL");
      await held.exited;
      fs.mkdirSync(artifacts, { recursive: true });
      fs.writeFileSync(path.join(artifacts, `${name}.stderr.log`), held.output());
    }
    fs.rmSync(tag);
  }

  async function expectAudioIn(id) {
    await waitFor("the working folder's rescue", () => !fs.existsSync(working), 15_000);
    assert.ok(fs.existsSync(path.join(audioRoot, id, "audio.mp3")), "no audio.mp3 in the meeting");
    const meetings = await page.invoke("db_fetch_meetings", {});
    assert.deepEqual(
      meetings.filter((m) => !known.has(m.id)).map((m) => m.id),
      [],
      "a new meeting was made",
    );
    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    const length = meeting.endedAt - meeting.startedAt;
    assert.ok(length > RECORD_SECONDS - 2, `the meeting lasts ${length.toFixed(1)} s`);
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
  test("a damaged tag, the start killed after the rescue's touch", async () => {
    const id = await recordAndKill("handover-record-1");
    const { atime, mtime } = fs.statSync(tag);
    await startKilledInItsRescue("handover-killed-1");
    // Damaged in place, as one wrong byte leaves it: the file's time stays.
    fs.writeFileSync(tag, oneDigitOff(id));
    fs.utimesSync(tag, atime, mtime);

    await restart("handover-next-1");
    await expectAudioIn(id);
  });

  test("no tag, the start killed before the rescue's touch", async () => {
    const id = await recordAndKill("handover-record-2");
    const data = path.join(working, "audio.data");
    const { atime, mtime } = fs.statSync(data);
    await startKilledInItsRescue("handover-killed-2");
    fs.utimesSync(data, atime, mtime); // as it was before the touch

    await restart("handover-next-2");
    await expectAudioIn(id);
  });

  test("an unreadable side file costs only its own lane", async () => {
    const id = await recordAndKill("unreadable-tail-record");
    const micTail = path.join(working, "mic.tail");
    assert.ok(fs.existsSync(path.join(working, "system.tail")), "the kill left no system.tail");
    fs.rmSync(micTail, { force: true });
    fs.mkdirSync(micTail);

    await restart("unreadable-tail-next");
    await expectAudioIn(id);
    const unreadable = program
      .output()
      .split("\n")
      .filter((line) => line.includes("unreadable tail"));
    assert.equal(unreadable.length, 1, unreadable.join("\n"));
    const setAside = fs.readdirSync(audioRoot).filter((name) => name.startsWith(".unrescued-"));
    assert.equal(setAside.length, 1, JSON.stringify(fs.readdirSync(audioRoot)));
    const left = path.join(audioRoot, setAside[0]);
    assert.ok(fs.statSync(path.join(left, "mic.tail")).isDirectory());
    assert.ok(fs.existsSync(path.join(left, ".rescue-failed")), "not marked as failed");
    assert.equal(fs.existsSync(path.join(left, "audio.mp3")), false);

    // The next start leaves it alone and says nothing more of it.
    await program.stop();
    await restart("unreadable-tail-again");
    // The engine starts after the rescue.
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    assert.equal(program.output().includes("unreadable tail"), false);
    assert.ok(fs.existsSync(left));
  });
});
