// A real recording made in the page: with the fixture speech packs installed,
// the record control starts a session that hears what paplay plays into the
// test daemon's microphone and system output, the page's stop control ends
// it with its audio finished in the meeting's folder, the page's resume
// control records a second stretch beside the first, a start made while
// the models are missing waits as a 'starting' meeting until they arrive, and
// a program killed while it records leaves, at its next start, an ended
// meeting with the recorded audio in its folder.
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
import { ASR_PACK, emptyModelServer, installFixtureModels, missingFixtureModels } from "./models.mjs";
import {
  engineEvent,
  missingTestPulse,
  nextHeard,
  playVoices,
  sessionStarted,
  waitFor,
} from "./recording_tools.mjs";

// The speech packs the fixtures stand in for are those of the "v2" tier.
const SETTINGS = { asrModelVersion: "v2" };
// A tone the fixture recogniser turns into words; the voice gate ends the
// line in the silence after it.
const TONE_SECONDS = 2;
const TONE_HZ = 437;
// The page events a recording is judged by.
const HEARD_EVENTS = [
  "engine:event",
  "audio:available",
  "audio:processed",
  "recording:navigate-starting",
  "recording:pending-cleared",
];

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK", "VORMA_TEST_MIC_FEED_SINK"]);
}

const skip = skipOrFail(prerequisite());

/** Plays the tone into `sink` and resolves when it has been played. */
const playTone = (sink, file) =>
  playVoices(sink, file, [{ hz: TONE_HZ, seconds: TONE_SECONDS, silence: 0, offset: 0 }]);

/**
 * The main page, opened with a log of the commands it sends (`page.invokes`:
 * {cmd, args, answer}) and, once `listen()` resolved, of the events it hears
 * (`heard()`: {event, payload, at}).
 */
async function openRecordingPage(browser, url) {
  const page = await browser.newPage();
  page.errors = [];
  page.invokes = [];
  page.on("pageerror", (error) => page.errors.push(error));
  page.on("websocket", (socket) => {
    const byId = new Map();
    socket.on("framesent", ({ payload }) => {
      const frame = JSON.parse(String(payload));
      if (frame.t !== "invoke") return;
      const entry = { cmd: frame.cmd, args: frame.args ?? {}, answer: null };
      byId.set(frame.id, entry);
      page.invokes.push(entry);
    });
    socket.on("framereceived", ({ payload }) => {
      const frame = JSON.parse(String(payload));
      if (frame.t === "result" && byId.has(frame.id)) byId.get(frame.id).answer = frame;
    });
  });
  await page.goto(url);
  await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });
  await page.evaluate(async (events) => {
    window.__heard = [];
    for (const event of events)
      await window.__vorma.listen(event, (payload) =>
        window.__heard.push({ event, payload, at: Date.now() }),
      );
  }, HEARD_EVENTS);
  page.heard = () => page.evaluate(() => window.__heard);
  page.invoke = (cmd, args = {}) =>
    page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  return page;
}

/** The first heard event after `from` (an index into heard()) that `match` accepts. */
const heardEvent = (event) => (h) => h.event === event;

const startsSent = (page) => page.invokes.filter((i) => i.cmd === "engine_start_session");

/** The page's `engine_start_session` after the first `earlier` ones, once answered. */
async function startAnswer(page, earlier) {
  return waitFor("the answer to engine_start_session", () => {
    const sent = startsSent(page)[earlier];
    return sent?.answer ? sent : null;
  });
}

/** The page's stop control: the capsule opens the recording menu on the live view. */
async function pressStop(page) {
  const capsule = page.locator('[data-testid="recording-capsule"]');
  const menu = page.locator('[data-testid="recording-menu"]');
  await waitFor("the recording menu", async () => {
    if (await menu.isVisible()) return true;
    // Off the live view the capsule first goes back to it.
    await capsule.click({ timeout: 5_000 });
    return menu.waitFor({ timeout: 1_000 }).then(
      () => true,
      () => false,
    );
  });
  await menu.getByRole("button", { name: "Stop now" }).click();
}

const segmentsOf = (page, meetingId) => page.invoke("db_fetch_segments", { meetingId });

/** The meeting's stored lines of `source` that hold text. */
async function linesOf(page, meetingId, source) {
  const segments = await segmentsOf(page, meetingId);
  return segments.filter((s) => s.source === source && String(s.text ?? "").trim() !== "");
}

/** Waits until the meeting has more than `skipping` lines of `source`. */
async function waitForLine(page, meetingId, source, skipping = 0) {
  return waitFor(`a ${source} line`, async () => {
    return (await linesOf(page, meetingId, source)).length > skipping;
  });
}

function isMp3(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.length < 1024) return false;
  // An ID3 tag, or an MPEG audio frame sync.
  const tagged = bytes.subarray(0, 3).toString("latin1") === "ID3";
  return tagged || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0);
}

/** segments.json as the program writes it, for [file, offset text] entries. */
function manifestLayout(entries) {
  const objects = entries.map(
    ([file, offset]) =>
      `  {\n    "file": ${JSON.stringify(file)},\n    "meetingTimeOffset": ${offset}\n  }`,
  );
  return `[\n${objects.join(",\n")}\n]`;
}

describe("a recording from the page's controls", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-recording-");
  const audioRoot = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  let browser;
  let program;
  let page;
  // The first test's meeting, resumed by the second.
  let recorded = null;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
    program = await startProgram({ name: "recording", place });
    page = await openRecordingPage(browser, program.url);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the fixture packs load and the record control is enabled", async () => {
    await waitFor("the models", () => page.invoke("engine_get_models_ready"));
    const record = page.locator('[data-testid="record-button"]');
    await waitFor("an enabled record control", () => record.isEnabled());
    const reason = await record.getAttribute("title");
    assert.equal(reason, null, "the control gives a reason not to record");
  });

  test("records microphone and system; stop ends the meeting with its audio", async () => {
    const from = (await page.heard()).length;
    const earlier = startsSent(page).length;
    await page.locator('[data-testid="record-button"]').click();
    const sent = await startAnswer(page, earlier);
    assert.deepEqual(sent.args, {}, "the record control asked for more than a new recording");
    assert.ok(sent.answer.ok, `engine_start_session failed: ${sent.answer.error}`);
    const started = await sessionStarted(page, from);
    const id = started.payload.meetingId;
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const live = await page.invoke("db_fetch_meeting", { id });
    assert.equal(live.state, "recording");
    assert.equal(live.source, "manual", "a recording started by hand is stored as manual");

    // One source at a time, so that neither is heard as the other's echo.
    await playTone(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, "tone-mic.raw"));
    await waitForLine(page, id, "microphone");
    await playTone(process.env.VORMA_TEST_SYSTEM_SINK, path.join(place.home, "tone-system.raw"));
    await waitForLine(page, id, "system");

    await pressStop(page);
    const stopped = await nextHeard(
      page,
      "sessionStopped",
      from,
      engineEvent("sessionStopped", id),
    );
    assert.ok(
      page.invokes.some((i) => i.cmd === "engine_stop_session"),
      "the stop came without the stop control's engine_stop_session",
    );
    assert.notEqual(stopped.payload.discarded, true, "the recording was discarded");
    const available = await nextHeard(page, "audio:available", from, heardEvent("audio:available"));
    assert.equal(available.payload, id);
    const processed = await nextHeard(page, "audio:processed", from, heardEvent("audio:processed"));
    assert.equal(processed.payload, id);
    assert.ok(available.at <= processed.at, "audio:processed came before audio:available");

    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    assert.ok(meeting.endedAt > meeting.startedAt, `ended at ${meeting.endedAt}`);
    const chrome = await page.invoke("db_get_meeting_chrome", { meetingId: id });
    assert.equal(chrome.provenance.stopCause, "user");
    const sources = new Set((await segmentsOf(page, id)).map((s) => s.source));
    assert.deepEqual([...sources].sort(), ["microphone", "system"]);

    // One stretch: its mixed MP3 and no manifest.
    const folder = path.join(audioRoot, id);
    assert.ok(isMp3(path.join(folder, "audio.mp3")), "audio.mp3 is missing or not MP3");
    assert.equal(fs.existsSync(path.join(folder, "segments.json")), false);
    // The page leaves the live view for the stopped meeting.
    await page
      .locator(`[data-testid="meeting-view"][data-meeting-id="${id}"] [data-testid="tab-area"][data-presentation="historical"]`)
      .waitFor({ timeout: 10_000 });
    recorded = { id, startedAt: meeting.startedAt, stoppedAt: meeting.endedAt };
  });

  test("resumed from the page and stopped again, the folder holds both stretches", async (t) => {
    if (!recorded) {
      t.skip("no recorded meeting to resume");
      return;
    }
    const { id } = recorded;
    const from = (await page.heard()).length;
    const micLines = (await linesOf(page, id, "microphone")).length;

    // The record control offers to resume the ended meeting in view.
    const earlier = startsSent(page).length;
    await page.locator('[data-testid="record-button"]').click();
    const offer = page.locator('[data-testid="record-offer"]');
    await offer.getByRole("menuitem", { name: "Resume this recording" }).click({ timeout: 15_000 });
    const sent = await startAnswer(page, earlier);
    assert.deepEqual(sent.args, { resumeMeetingId: id });
    assert.ok(sent.answer.ok, `engine_start_session failed: ${sent.answer.error}`);
    const started = await sessionStarted(page, from, id);
    assert.equal(started.payload.isResume, true);
    // The new stretch begins where the meeting's clock stands at go-live.
    const offsetAtStart = started.at / 1000 - recorded.startedAt;

    await playTone(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, "tone-mic-2.raw"));
    await waitForLine(page, id, "microphone", micLines);
    await pressStop(page);
    await nextHeard(page, "the second sessionStopped", from, engineEvent("sessionStopped", id));
    const processed = await nextHeard(
      page,
      "the second audio:processed",
      from,
      heardEvent("audio:processed"),
    );
    assert.equal(processed.payload, id);

    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    assert.equal(meeting.startedAt, recorded.startedAt, "the resume moved the meeting's start");

    const folder = path.join(audioRoot, id);
    assert.ok(isMp3(path.join(folder, "audio_0.mp3")), "audio_0.mp3 is missing or not MP3");
    assert.ok(isMp3(path.join(folder, "audio.mp3")), "audio.mp3 is missing or not MP3");
    const text = fs.readFileSync(path.join(folder, "segments.json"), "utf8");
    const written = /"meetingTimeOffset": (\S+)\n  \}\n\]$/.exec(text)?.[1] ?? "";
    assert.equal(
      text,
      manifestLayout([
        ["audio_0.mp3", "0.0"],
        ["audio.mp3", written],
      ]),
    );
    assert.match(written, /^\d+\.\d+$/);
    const offset = Number(written);
    const firstStretch = recorded.stoppedAt - recorded.startedAt;
    assert.ok(offset >= firstStretch, `offset ${offset} inside the first stretch`);
    assert.ok(Math.abs(offset - offsetAtStart) < 5, `offset ${offset}, live at ${offsetAtStart}`);
    // The manifest step consumed the pending offset.
    assert.equal(fs.existsSync(path.join(folder, ".pending_offset")), false);
  });
});

describe("a start while the models are missing", { skip, timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-parked-");
  let models;
  let browser;
  let program;
  let page;

  before(async () => {
    // The recogniser is missing and cannot be fetched, so the engine waits.
    installFixtureModels(place, { except: [ASR_PACK] });
    models = await emptyModelServer();
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
    program = await startProgram({
      name: "recording-parked",
      place,
      env: { VORMA_MODEL_BASE: models.base },
    });
    page = await openRecordingPage(browser, program.url);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    await models?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("parks as a 'starting' meeting and goes live when the models arrive", async () => {
    await waitFor("the failed download", async () => {
      const state = await page.invoke("download_get_state");
      return state.phase?.status === "failed";
    });
    assert.ok(models.asked.some((url) => url.includes(ASR_PACK)), `asked for ${models.asked}`);
    assert.equal(await page.invoke("engine_get_models_ready"), false);

    // The record control is disabled without models; the start comes from the page.
    const from = (await page.heard()).length;
    const answer = await page.invoke("engine_start_session", {}).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error: String(error?.message ?? error) }),
    );
    assert.ok(answer.ok, `engine_start_session failed: ${answer.error}`);
    const navigate = await nextHeard(
      page,
      "recording:navigate-starting",
      from,
      heardEvent("recording:navigate-starting"),
    );
    const id = navigate.payload;
    assert.equal(typeof id, "string");
    assert.equal((await page.invoke("db_fetch_meeting", { id })).state, "starting");
    assert.equal((await page.heard()).slice(from).some(engineEvent("sessionStarted")), false);

    // The pack arrives: the retried download finds it installed, the engine
    // loads, and the parked start goes live into the same row.
    installFixtureModels(place, { only: [ASR_PACK] });
    await page.invoke("download_retry");
    const started = await sessionStarted(page, from, undefined, 60_000);
    assert.equal(started.payload.meetingId, id);
    assert.equal((await page.invoke("db_fetch_meeting", { id })).state, "recording");
    assert.equal(
      (await page.heard()).slice(from).some(heardEvent("recording:pending-cleared")),
      false,
      "the parked start was cleared instead of going live",
    );

    await page.invoke("engine_stop_session");
    await nextHeard(page, "sessionStopped", from, engineEvent("sessionStopped", id));
  });
});

describe("a recording whose program is killed", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-killed-");
  const audioRoot = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio");
  const working = path.join(audioRoot, ".active_session");
  // The files a live session streams its audio into.
  const STREAMED = ["audio.mp3", "audio.mic.mp3", "audio.system.mp3", "audio.data"];
  let browser;
  let program;
  let page;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
    program = await startProgram({ name: "recording-killed", place });
    page = await openRecordingPage(browser, program.url);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the next start ends the meeting and moves its audio into its folder", async () => {
    await waitFor("the models", () => page.invoke("engine_get_models_ready"));
    const from = (await page.heard()).length;
    const earlier = startsSent(page).length;
    await page.locator('[data-testid="record-button"]').click();
    const sent = await startAnswer(page, earlier);
    assert.ok(sent.answer.ok, `engine_start_session failed: ${sent.answer.error}`);
    const id = (await sessionStarted(page, from)).payload.meetingId;
    await playTone(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, "tone-killed.raw"));
    await waitForLine(page, id, "microphone");
    const lineIds = (await linesOf(page, id, "microphone")).map((s) => s.id);
    // Seconds of silence after the last line, which the audio holds and the lines do not.
    await new Promise((resolve) => setTimeout(resolve, 6000));
    const killedAt = Date.now() / 1000;

    process.kill(program.child.pid, "SIGKILL");
    assert.equal((await program.exited).signal, "SIGKILL");
    await program.stop(); // keeps its log
    await page.close();
    // What the killed session had written, by name and size.
    const left = new Map(
      STREAMED.filter((name) => fs.existsSync(path.join(working, name)))
        .map((name) => [name, fs.statSync(path.join(working, name)).size])
        .filter(([, size]) => size > 0),
    );
    assert.ok(
      left.has("audio.mp3") || left.has("audio.data"),
      `the killed session left no audio: ${[...left.keys()]}`,
    );

    program = await startProgram({ name: "recording-killed-restart", place });
    page = await openRecordingPage(browser, program.url);
    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    const kept = new Set((await linesOf(page, id, "microphone")).map((s) => s.id));
    assert.ok(lineIds.every((line) => kept.has(line)), "a line stored before the kill is gone");
    // Rescued before any capture starts, the files move, each completed with
    // the seconds the encoder had not yet reached: nothing of them is lost.
    const folder = path.join(audioRoot, id);
    await waitFor("the working folder's rescue", () => !fs.existsSync(working), 10_000);
    for (const [name, size] of left) {
      // audio.data ends as the meeting's first voice-reference shard: an
      // 8-byte offset header before the same bytes.
      const shard = name === "audio.data";
      const moved = shard
        ? path.join(place.dirs.XDG_DATA_HOME, "vorma", "voicerefs", `${id}.0.mixed.data`)
        : path.join(folder, name);
      assert.ok(fs.existsSync(moved), `${name} did not reach ${moved}`);
      assert.ok(fs.statSync(moved).size >= size + (shard ? 8 : 0), `${name} lost bytes on its way`);
    }
    if (left.has("audio.mp3"))
      assert.ok(isMp3(path.join(folder, "audio.mp3")), "audio.mp3 is not MP3");
    // It lasts as long as its audio, up to the kill, not only to its last line.
    const recorded = killedAt - meeting.startedAt;
    const rescued = await waitFor(
      "the meeting to end at its audio's length",
      async () => {
        const m = await page.invoke("db_fetch_meeting", { id });
        return m.endedAt - m.startedAt >= recorded - 2.5 ? m : null;
      },
      10_000,
    ).catch(async () => page.invoke("db_fetch_meeting", { id }));
    assert.ok(
      rescued.endedAt - rescued.startedAt >= recorded - 2.5,
      `the rescued meeting lasts ${(rescued.endedAt - rescued.startedAt).toFixed(1)} s of the ${recorded.toFixed(1)} s recorded`,
    );
  });
});
