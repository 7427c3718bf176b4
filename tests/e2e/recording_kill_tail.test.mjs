// A program killed in the middle of a recording keeps its audio up to about
// the moment of the kill: the encoder works two seconds behind the newest
// audio, and the seconds it had not reached are recovered at the next start.
// Kills a moment after the session started, 1.5 s after the capture began
// (nothing was encoded yet) and after speech was heard must leave a rescued
// meeting whose audio is as long as the time it recorded, to within a second;
// side files damaged before the next start neither stop it nor fill the
// audio with silence.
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
import { missingTestPulse, playVoices, sessionStarted, waitFor } from "./recording_tools.mjs";

const SETTINGS = { asrModelVersion: "v2" };

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK", "VORMA_TEST_MIC_FEED_SINK"]);
}
const skip = skipOrFail(prerequisite());

/**
 * Where the last whole record of a lane's side file ends: the magic
 * "VRMTAIL2" and the session's start (8 bytes), then records of a start
 * (8 bytes), a sample count (4 bytes) and the samples (4 bytes each),
 * little-endian.
 */
function wholeRecordsEnd(bytes) {
  let at = 16;
  while (at + 12 <= bytes.length) {
    const size = 12 + bytes.readUInt32LE(at + 8) * 4;
    if (at + size > bytes.length) break;
    at += size;
  }
  return at;
}

/**
 * The seconds an MP3 file plays, from its opening Info frame (frame count,
 * encoder delay and padding); null without one.
 */
function taggedSeconds(file) {
  const b = fs.readFileSync(file);
  if (b.length < 200 || b[0] !== 0xff || (b[1] & 0xe0) !== 0xe0) return null;
  const mpeg1 = ((b[1] >> 3) & 3) === 3;
  const mono = ((b[3] >> 6) & 3) === 3;
  let at = 4 + (mpeg1 ? (mono ? 17 : 32) : mono ? 9 : 17);
  if (b.toString("latin1", at, at + 4) !== "Info") return null;
  const flags = b.readUInt32BE(at + 4);
  const frames = b.readUInt32BE(at + 8);
  at += 12 + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
  const delay = (b[at + 21] << 4) | (b[at + 22] >> 4);
  const padding = ((b[at + 22] & 0x0f) << 8) | b[at + 23];
  return (frames * (mpeg1 ? 1152 : 576) - delay - padding) / 16000;
}

describe("a recording killed mid-way", { skip, concurrency: false }, () => {
  const place = temporaryHome();
  const audioRoot = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  let browser;
  let program;
  let page;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
    program = await startProgram({ name: "recording-kill-tail", place });
    page = await openListeningPage(browser, program.url, ["engine:event"]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  /**
   * Records, lets `during` play into the microphone, SIGKILLs the program
   * `afterMs` later, lets `beforeRestart` change what the kill left and
   * starts the program again. The clock starts once the capture's first audio
   * reached the lanes' side file, or with `fromSessionStart` as soon as the
   * session started. Answers the meeting's folder, the bounds of the time it
   * recorded (from the click, and from the clock's start, to the kill) and
   * whether the side file held audio at the kill.
   */
  async function recordAndKill(
    name,
    { during = async () => {}, afterMs, fromSessionStart = false, beforeRestart = () => {} },
  ) {
    await waitFor("the models", () => page.invoke("engine_get_models_ready"));
    const from = (await page.heard()).length;
    const clickedAt = Date.now();
    await page.locator('[data-testid="record-button"]').click();
    const id = (await sessionStarted(page, from)).payload.meetingId;
    const working = path.join(audioRoot, ".active_session");
    const tail = path.join(working, "mic.tail");
    const tailWritten = () => fs.existsSync(tail) && fs.statSync(tail).size > 0;
    // A loaded machine can open the devices late: from the capture's first
    // audio, the side file has it.
    if (!fromSessionStart) await waitFor("the capture's first audio", tailWritten);
    const clockAt = Date.now();
    await during();
    await new Promise((resolve) => setTimeout(resolve, afterMs));
    const capturing = tailWritten();
    const killedAt = Date.now();
    process.kill(program.child.pid, "SIGKILL");
    assert.equal((await program.exited).signal, "SIGKILL");
    await program.stop(); // keeps its log
    await page.close();
    beforeRestart(working);

    program = await startProgram({ name, place });
    page = await openListeningPage(browser, program.url, ["engine:event"]);
    await waitFor("the working folder's rescue", () => !fs.existsSync(working), 15_000);
    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    return {
      folder: path.join(audioRoot, id),
      longest: (killedAt - clickedAt) / 1000,
      shortest: (killedAt - clockAt) / 1000,
      capturing,
    };
  }

  /** The rescued meeting's audio.mp3 plays for at least `shortest` less a second and at most `longest`. */
  function assertRecordedLength(folder, { longest, shortest }) {
    const mixed = path.join(folder, "audio.mp3");
    assert.ok(fs.existsSync(mixed), "the rescued meeting has no audio.mp3");
    const seconds = taggedSeconds(mixed);
    assert.ok(seconds !== null, "the rescued audio.mp3 has no Info frame");
    const least = Math.max(0, shortest - 1.0);
    assert.ok(
      seconds >= least && seconds <= longest + 0.5,
      `the rescued audio plays ${seconds.toFixed(2)} s; it recorded ${least.toFixed(2)}–${longest.toFixed(2)} s`,
    );
    assertNothingStranded(folder);
  }

  /** No side file moved into the meeting, and no working folder was set aside. */
  function assertNothingStranded(folder) {
    for (const left of ["mic.tail", "system.tail"])
      assert.equal(fs.existsSync(path.join(folder, left)), false, `${left} moved into the meeting`);
    const setAside = fs.readdirSync(audioRoot).filter((name) => /^\.(orphaned|unrescued)-/.test(name));
    assert.deepEqual(setAside, [], "a working folder was set aside");
  }

  // Within the first second everything may still be lost (the goal allows a
  // second); a kill 1.5 s in must keep all but its last second at most.
  test("a kill in the first seconds keeps all but the last second", async () => {
    const recorded = await recordAndKill("recording-kill-tail-early", { afterMs: 1500 });
    assertRecordedLength(recorded.folder, recorded);
  });

  // Counted from the session's start, whenever the capture's first audio
  // comes: once it has reached the side file, at most the last second is lost.
  for (const afterMs of [300, 700, 1100]) {
    const name = `a kill ${afterMs} ms after the session started keeps all but the last second`;
    test(name, async (t) => {
      const recorded = await recordAndKill(`recording-kill-tail-${afterMs}`, {
        afterMs,
        fromSessionStart: true,
      });
      t.diagnostic(`the side file held audio at the kill: ${recorded.capturing}`);
      if (recorded.capturing) {
        assertRecordedLength(recorded.folder, recorded);
        return;
      }
      // Killed before the capture's first audio reached the side file: the
      // meeting ended (checked on the restart), nothing is stranded, and any
      // audio it kept is no longer than the time it recorded.
      assertNothingStranded(recorded.folder);
      const mixed = path.join(recorded.folder, "audio.mp3");
      if (fs.existsSync(mixed)) {
        const seconds = taggedSeconds(mixed);
        assert.ok(seconds !== null && seconds <= recorded.longest + 0.5, `the audio plays ${seconds} s`);
      }
    });
  }

  test("a kill a second after speech keeps the speech and the second", async () => {
    const tone = path.join(place.home, "tone-kill-tail.raw");
    const recorded = await recordAndKill("recording-kill-tail-speech", {
      during: () =>
        playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, tone, [
          { hz: 437, seconds: 3, silence: 0, offset: 0 },
        ]),
      afterMs: 1000,
    });
    assertRecordedLength(recorded.folder, recorded);
  });

  // One record each whose start lies hours and years out, as a flipped high
  // byte leaves it: the next start still comes up and keeps the sane audio.
  test("damaged side files neither stop the next start nor add silence", async () => {
    const record = (start) => {
      const bytes = Buffer.alloc(12 + 320 * 4);
      bytes.writeBigUInt64LE(BigInt(start), 0);
      bytes.writeUInt32LE(320, 8);
      for (let i = 0; i < 320; i++) bytes.writeFloatLE(0.25, 12 + i * 4);
      return bytes;
    };
    const recorded = await recordAndKill("recording-kill-tail-damaged", {
      afterMs: 2500,
      beforeRestart: (working) => {
        for (const [name, start] of [
          ["mic.tail", 2 ** 36],
          ["system.tail", 10 ** 8],
        ]) {
          const file = path.join(working, name);
          // After the kill's own cut, so that the record is read as one.
          fs.truncateSync(file, wholeRecordsEnd(fs.readFileSync(file)));
          fs.appendFileSync(file, record(start));
        }
      },
    });
    assertRecordedLength(recorded.folder, recorded);
    assert.match(program.output(), /left out 2 damaged tail records/);
  });
});
