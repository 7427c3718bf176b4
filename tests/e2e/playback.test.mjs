// A meeting recorded in two stretches plays through the page's playback bridge
// on the sound server's default output: it loads paused, plays (heard on the
// output's monitor), seeks by meeting time across the gap, ends once, and
// after its output device is unloaded the next play opens the new default.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {
  hasTool,
  launchBrowser,
  missingPrerequisite,
  openPage,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";

const MEETING = "3f6c2a1e-8b4d-4c7e-9a2f-1d5e6b7c8a90";
const STRETCH_SECONDS = 2;
const SECOND_OFFSET = 60;

function prerequisite() {
  const missing = missingPrerequisite();
  if (missing) return missing;
  if (!process.env.PULSE_SERVER || !process.env.VORMA_TEST_SYSTEM_SINK)
    return "no test PulseAudio server";
  for (const tool of ["sox", "pactl", "parecord"])
    if (!hasTool(tool)) return `${tool} is not installed`;
  return false;
}

const skip = skipOrFail(prerequisite());

const pactl = (...args) => execFileSync("pactl", args, { encoding: "utf8" }).trim();

/** A null sink of our own, made the default output; answers its module index. */
function loadDefaultSink(name) {
  const module = pactl("load-module", "module-null-sink", `sink_name=${name}`, "rate=48000", "channels=2");
  pactl("set-default-sink", name);
  return module;
}

/** Records a sink's monitor as mono float samples at 16 kHz until `stop()`. */
function recordMonitor(sink, file) {
  const child = spawn("parecord", [
    `--device=${sink}.monitor`,
    "--raw",
    "--format=float32le",
    "--rate=16000",
    "--channels=1",
    "--latency-msec=20",
    file,
  ]);
  return {
    async stop() {
      child.kill("SIGINT");
      await new Promise((resolve) => child.once("exit", resolve));
      const bytes = fs.readFileSync(file);
      const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
      return Math.max(0, ...samples.map(Math.abs));
    },
  };
}

async function waitFor(what, check, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe("meeting playback in the page", { skip, timeout: 180_000 }, () => {
  const place = temporaryHome();
  const modules = [];
  let program;
  let browser;
  let page;

  before(async () => {
    // Two stretches with a gap between them in meeting time.
    const folder = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", MEETING);
    fs.mkdirSync(folder, { recursive: true });
    for (const [file, hz] of [
      ["audio_0.wav", 440],
      ["audio.wav", 880],
    ])
      execFileSync("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", path.join(folder, file),
        "synth", String(STRETCH_SECONDS), "sine", String(hz), "vol", "0.5"]);
    fs.writeFileSync(
      path.join(folder, "segments.json"),
      JSON.stringify([
        { file: "audio_0.wav", meetingTimeOffset: 0 },
        { file: "audio.wav", meetingTimeOffset: SECOND_OFFSET },
      ]),
    );
    modules.push(loadDefaultSink("vorma_e2e_playback"));

    program = await startProgram({ name: "playback", place });
    browser = await launchBrowser();
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.playback !== undefined, null, { timeout: 15_000 });
    await page.evaluate(async () => {
      window.__heard = { position: [], ended: [] };
      await window.playback.onPosition((state) => window.__heard.position.push(state));
      await window.playback.onEnded((state) => window.__heard.ended.push(state));
      await window.playback.seedTokens();
    });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    try {
      pactl("set-default-sink", process.env.VORMA_TEST_SYSTEM_SINK);
    } catch {}
    for (const module of modules)
      try {
        pactl("unload-module", module);
      } catch {}
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("loads, plays, seeks by meeting time, ends once, recovers its output and stops", async () => {
    const token = await page.evaluate(() => window.playback.reserveToken());
    const loaded = await page.evaluate(
      ([t, id]) => window.playback.loadMeeting(t, id),
      [token, MEETING],
    );
    assert.equal(loaded.loaded, true);
    assert.equal(loaded.playing, false);
    assert.equal(loaded.sourceKind, "meeting");
    assert.equal(loaded.timeMap.length, 2);
    assert.equal(loaded.timeMap[1].meetingTimeStart, SECOND_OFFSET);
    assert.ok(Math.abs(loaded.duration - 2 * STRETCH_SECONDS) < 0.1, `duration ${loaded.duration}`);

    // Plays: the output's monitor hears it and positions rise.
    const first = recordMonitor("vorma_e2e_playback", path.join(place.home, "first.raw"));
    await new Promise((resolve) => setTimeout(resolve, 300)); // the recorder connects
    const playing = await page.evaluate((t) => window.playback.play(t), token);
    assert.equal(playing.playing, true);
    await waitFor("a rising position", () =>
      page.evaluate(() => {
        const seen = window.__heard.position.map((s) => s.playbackPosition);
        return seen.length >= 3 && seen.at(-1) > seen[0] && seen.at(-1) > 1.0;
      }),
    );
    assert.ok((await first.stop()) > 0.1, "nothing was heard on the output");

    // A meeting time in the second stretch maps past the first one.
    const sought = await page.evaluate(
      (t) => window.playback.seekToMeetingTime(t, 60.5),
      token,
    );
    assert.ok(Math.abs(sought.playbackPosition - (STRETCH_SECONDS + 0.5)) < 0.15,
      `sought to ${sought.playbackPosition}`);
    assert.ok(sought.meetingPosition >= SECOND_OFFSET, `meeting time ${sought.meetingPosition}`);

    // The end is announced once.
    await waitFor("the end", () => page.evaluate(() => window.__heard.ended.length > 0));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const ended = await page.evaluate(() => window.__heard.ended);
    assert.equal(ended.length, 1);
    assert.equal(ended[0].token, token);

    // Play again (from the start), then lose the output device: the session
    // reports its end, and the next play opens the new default output.
    const heardBefore = await page.evaluate(() => window.__heard.position.length);
    await page.evaluate((t) => window.playback.play(t), token);
    await waitFor("the replay's positions", () =>
      page.evaluate((n) => window.__heard.position.length > n + 2, heardBefore),
    );
    pactl("unload-module", modules.shift());
    await waitFor("the stream's end", () => page.evaluate(() => window.__heard.ended.length > 1));
    modules.push(loadDefaultSink("vorma_e2e_playback_2"));
    const second = recordMonitor("vorma_e2e_playback_2", path.join(place.home, "second.raw"));
    await new Promise((resolve) => setTimeout(resolve, 300));
    const heardAtRebuild = await page.evaluate(() => window.__heard.position.length);
    const resumed = await page.evaluate((t) => window.playback.play(t), token);
    assert.equal(resumed.playing, true);
    const from = resumed.playbackPosition;
    await waitFor("a position beyond the rebuild", () =>
      page.evaluate(
        ([n, p]) => window.__heard.position.slice(n).some((s) => s.playbackPosition > p + 0.8),
        [heardAtRebuild, from],
      ),
    );
    assert.ok((await second.stop()) > 0.1, "nothing was heard on the new output");

    const stopped = await page.evaluate((t) => window.playback.stop(t), token);
    assert.equal(stopped.loaded, false);
    assert.equal(stopped.token, 0);
  });
});
