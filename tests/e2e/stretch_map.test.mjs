// A meeting recorded in stretches of MP3 maps each stretch onto meeting time
// by the length its samples play, not by its frames (which run LAME's delay
// and padding, about 0.1 s a stretch, long): loaded through the page's
// playback bridge, the time map of two tagged stretches is exact, so the
// second starts in playback where the first truly ends.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { hasTool, launchBrowser, missingPrerequisite, openPage, startProgram, temporaryHome } from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";

const MEETING = "7d2e4b1a-3c5f-4e8a-9b6d-2f1a0c9e8b71";
const STRETCH_SECONDS = 3;
const SECOND_OFFSET = 40;

function prerequisite() {
  const missing = missingPrerequisite();
  if (missing) return missing;
  if (!hasTool("ffmpeg")) return "ffmpeg is not installed";
  return false;
}

const skip = skipOrFail(prerequisite());

describe("the time map of a meeting recorded in MP3 stretches", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome();
  let program;
  let browser;
  let page;

  before(async () => {
    const folder = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", MEETING);
    fs.mkdirSync(folder, { recursive: true });
    // The session's format: mono 16 kHz, constant 64 kbit/s, with LAME's Info frame.
    for (const [file, hz] of [
      ["audio_0.mp3", 440],
      ["audio.mp3", 880],
    ])
      execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
        "-i", `sine=frequency=${hz}:sample_rate=16000:duration=${STRETCH_SECONDS}`,
        "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k", path.join(folder, file)]);
    fs.writeFileSync(
      path.join(folder, "segments.json"),
      JSON.stringify([
        { file: "audio_0.mp3", meetingTimeOffset: 0 },
        { file: "audio.mp3", meetingTimeOffset: SECOND_OFFSET },
      ]),
    );
    program = await startProgram({ name: "stretch-map", place });
    browser = await launchBrowser();
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.playback !== undefined, null, { timeout: 15_000 });
    await page.evaluate(() => window.playback.seedTokens());
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("each stretch lasts the samples it plays", async () => {
    const token = await page.evaluate(() => window.playback.reserveToken());
    const loaded = await page.evaluate(([t, id]) => window.playback.loadMeeting(t, id), [token, MEETING]);
    assert.equal(loaded.loaded, true);
    assert.equal(loaded.timeMap.length, 2);
    const [first, second] = loaded.timeMap;
    for (const stretch of [first, second])
      assert.ok(Math.abs(stretch.duration - STRETCH_SECONDS) < 0.002, `stretch duration ${stretch.duration}`);
    assert.ok(Math.abs(second.playbackStart - STRETCH_SECONDS) < 0.002, `second stretch at ${second.playbackStart}`);
    assert.equal(second.meetingTimeStart, SECOND_OFFSET);
    assert.ok(Math.abs(loaded.duration - 2 * STRETCH_SECONDS) < 0.004, `duration ${loaded.duration}`);
    await page.evaluate((t) => window.playback.stop(t), token).catch(() => {});
  });
});
