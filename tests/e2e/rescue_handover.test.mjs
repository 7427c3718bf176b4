// A recording killed mid-way is ended by the next start's recovery and its
// working folder rescued into it a moment later. A start killed between the
// two still hands the recording on: the start after it gives the audio to
// that meeting, whatever became of the folder's tag. And a side file the
// rescue cannot read costs only its own lane.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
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

describe("a start killed between its recovery and its rescue", { skip, timeout: 400_000 }, () => {
  const place = temporaryHome("vorma-rescue-handover-");
  const audioRoot = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  const working = path.join(audioRoot, ".active_session");
  const tag = path.join(working, ".meeting");
  let browser;
  let program;
  let page;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
  });

  after(async () => {
    await page?.close().catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  async function restart(name) {
    await page?.close().catch(() => {});
    await program?.stop().catch(() => {});
    program = await startProgram({ name, place });
    page = await openListeningPage(browser, program.url, ["engine:event"]);
  }

  /** Records for a while and SIGKILLs the program; answers the meeting's id. */
  async function recordAndKill(name) {
    await restart(name);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    await page.invoke("engine_start_session", {});
    const id = (await sessionStarted(page, 0)).payload.meetingId;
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
      meetings.filter((m) => m.stopCause === "recovered").map((m) => m.id),
      [],
      "a new recovered meeting was made",
    );
    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    const length = meeting.endedAt - meeting.startedAt;
    assert.ok(length > RECORD_SECONDS - 2, `the meeting lasts ${length.toFixed(1)} s`);
  }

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
    await restart("unreadable-tail-again");
    // The engine starts after the rescue.
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    assert.equal(program.output().includes("unreadable tail"), false);
    assert.ok(fs.existsSync(left));
  });
});
