// A program killed right after a recording's stop, or while finishing a
// stopped recording, leaves the meeting its audio: the next start on the same
// HOME moves what the killed run left in the working folder (or in a folder
// set aside from it) into the meeting's folder, archives voice data whose
// post-stop work was cut short, and gives a meeting without lines the length
// of its audio.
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
import { missingTestPulse, nextHeard, sessionStarted, waitFor } from "./recording_tools.mjs";

const SETTINGS = { asrModelVersion: "v2" };
// How long the recording runs before its stop; no words are played, so the
// meeting stores no line and only its audio can tell its length.
const RECORD_SECONDS = 6;
// The mix is mono MP3 at 64 kbit/s.
const MIX_BYTES_PER_SECOND = 8000;

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK", "VORMA_TEST_MIC_FEED_SINK"]);
}

const skip = skipOrFail(prerequisite());

function isMp3(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.length < 1024) return false;
  const tagged = bytes.subarray(0, 3).toString("latin1") === "ID3";
  return tagged || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0);
}

/** Resolves once the program's log has a line containing `text`, SIGKILLing it there and then. */
function killOnLogLine(program, text) {
  return new Promise((resolve) => {
    const check = () => {
      if (!program.output().includes(text)) return;
      program.child.stderr.off("data", check);
      process.kill(program.child.pid, "SIGKILL");
      resolve();
    };
    program.child.stderr.on("data", check);
    check();
  });
}

describe("a program killed right after a stop", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-kill-after-stop-");
  const audioRoot = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  const voicerefs = path.join(place.dirs.XDG_DATA_HOME, "vorma", "voicerefs");
  const working = path.join(audioRoot, ".active_session");
  let browser;
  let program;
  let page;
  let id;
  let mixBytes;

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

  /** Starts the program on the same HOME and opens its main page. */
  async function restart(name) {
    await page?.close().catch(() => {});
    program = await startProgram({ name, place });
    page = await openListeningPage(browser, program.url, ["engine:event"]);
  }

  test("the next start moves the audio into the meeting and gives it its length", async (t) => {
    await restart("kill-after-stop");
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    const started = await page.invoke("engine_start_session", {});
    id = (await sessionStarted(page, 0)).payload.meetingId;
    assert.ok(started !== undefined);
    await new Promise((resolve) => setTimeout(resolve, RECORD_SECONDS * 1000));

    // The kill comes as soon as the row is ended, before the stop is done.
    const killed = killOnLogLine(program, `Meeting finalized: ${id}`);
    page.invoke("engine_stop_session").catch(() => {});
    await killed;
    assert.equal((await program.exited).signal, "SIGKILL");
    await program.stop(); // keeps its log
    const stranded = fs.existsSync(working);
    t.diagnostic(`the kill left the working folder: ${stranded}`);

    await restart("kill-after-stop-restart");
    await waitFor("the working folder's rescue", () => !fs.existsSync(working), 10_000);
    const mix = path.join(audioRoot, id, "audio.mp3");
    assert.ok(fs.existsSync(mix), "the meeting has no audio.mp3");
    assert.ok(isMp3(mix), "audio.mp3 is not MP3");
    mixBytes = fs.statSync(mix).size;
    const seconds = mixBytes / MIX_BYTES_PER_SECOND;
    assert.ok(
      seconds > RECORD_SECONDS / 2 && seconds < RECORD_SECONDS + 10,
      `audio.mp3 holds about ${seconds.toFixed(1)} s of ${RECORD_SECONDS} s recorded`,
    );
    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    const length = meeting.endedAt - meeting.startedAt;
    assert.ok(length >= seconds - 1.5, `the meeting lasts ${length.toFixed(1)} s`);
    // Its voice data reached the voice-reference folder.
    assert.ok(fs.existsSync(path.join(voicerefs, `${id}.0.mixed.data`)), "no voice-reference shard");
    assert.equal(fs.existsSync(path.join(audioRoot, id, "audio.data")), false);
  });

  test("a recording without lines killed before its stop lasts as long as its audio", async () => {
    await program.stop();
    await restart("kill-while-recording");
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    await page.invoke("engine_start_session", {});
    const killedId = (await sessionStarted(page, 0)).payload.meetingId;
    await new Promise((resolve) => setTimeout(resolve, RECORD_SECONDS * 1000));
    process.kill(program.child.pid, "SIGKILL");
    await program.exited;
    await program.stop();

    await restart("kill-while-recording-restart");
    await waitFor("the working folder's rescue", () => !fs.existsSync(working), 10_000);
    const mix = path.join(audioRoot, killedId, "audio.mp3");
    assert.ok(fs.existsSync(mix), "the meeting has no audio.mp3");
    const seconds = fs.statSync(mix).size / MIX_BYTES_PER_SECOND;
    const meeting = await page.invoke("db_fetch_meeting", { id: killedId });
    assert.equal(meeting.state, "ended");
    assert.deepEqual(await page.invoke("db_fetch_segments", { meetingId: killedId }), []);
    const length = meeting.endedAt - meeting.startedAt;
    assert.ok(
      Math.abs(length - seconds) < 1.5,
      `the meeting lasts ${length.toFixed(1)} s, its audio ${seconds.toFixed(1)} s`,
    );
  });

  test("voice data whose post-stop work was cut short is archived at the next start", async () => {
    assert.ok(id, "the first test recorded no meeting");
    await program.stop();
    // As a kill during post-stop leaves it: the stretch's voice data still in
    // the meeting folder (an MP3 stream, as the session writes it).
    const data = path.join(audioRoot, id, "audio.data");
    fs.copyFileSync(path.join(audioRoot, id, "audio.mp3"), data);
    const size = fs.statSync(data).size;
    const before = fs.readdirSync(voicerefs).filter((name) => name.startsWith(id)).sort();

    await restart("cut-short-post-stop");
    await waitFor("the archive of audio.data", () => !fs.existsSync(data), 15_000);
    const after = fs.readdirSync(voicerefs).filter((name) => name.startsWith(id)).sort();
    const added = after.filter((name) => !before.includes(name));
    assert.deepEqual(added, [`${id}.1.mixed.data`]);
    assert.equal(fs.statSync(path.join(voicerefs, added[0])).size, size + 8);
  });

  test("a folder set aside from the working folder is adopted by its meeting", async () => {
    assert.ok(mixBytes, "the first test left no audio");
    await program.stop();
    // As the next recording's start sets a stranded working folder aside.
    const setAside = path.join(audioRoot, ".orphaned-1700000000");
    fs.renameSync(path.join(audioRoot, id), setAside);
    fs.writeFileSync(path.join(setAside, ".meeting"), id);

    await restart("set-aside-adopted");
    await waitFor("the adoption", () => !fs.existsSync(setAside), 10_000);
    const mix = path.join(audioRoot, id, "audio.mp3");
    assert.ok(fs.existsSync(mix), "the set-aside audio.mp3 did not come back");
    assert.equal(fs.statSync(mix).size, mixBytes);
  });
});
