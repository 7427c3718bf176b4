// What the recording tests share: the test sound server's prerequisite,
// voices played into its sinks, and waits on the page's events.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import { skipOrFail } from "./prerequisites.mjs";

/** Why the test PulseAudio server (with the sinks named by `sinks`) cannot be used, or false. */
export function missingTestPulse(hasTool, sinks = ["VORMA_TEST_SYSTEM_SINK"]) {
  if (!process.env.PULSE_SERVER || sinks.some((sink) => !process.env[sink]))
    return skipOrFail("no test PulseAudio server (tests/services/start-pulse.sh)");
  for (const tool of ["paplay", "pactl"]) if (!hasTool(tool)) return skipOrFail(`${tool} is not installed`);
  return false;
}

/**
 * Plays `voices` ({hz, seconds, silence, offset}: a sine at half scale plus a
 * constant offset, then silence) into `sink` through paplay and resolves
 * when it has been played.
 */
export async function playVoices(sink, file, voices) {
  const rate = 48_000;
  const total = voices.reduce((sum, v) => sum + Math.round(rate * (v.seconds + v.silence)), 0);
  const samples = Buffer.alloc(total * 2);
  let at = 0;
  for (const v of voices) {
    const tone = Math.round(rate * v.seconds);
    for (let i = 0; i < tone; i++) {
      const value = 0.5 * Math.sin((2 * Math.PI * v.hz * i) / rate) + v.offset;
      samples.writeInt16LE(Math.round(32767 * value), (at + i) * 2);
    }
    at += tone + Math.round(rate * v.silence);
  }
  fs.writeFileSync(file, samples);
  const child = spawn("paplay", [
    "--raw",
    "--format=s16le",
    `--rate=${rate}`,
    "--channels=1",
    `--device=${sink}`,
    "--client-name=vorma-e2e",
    file,
  ]);
  const code = await new Promise((resolve) => child.once("exit", resolve));
  assert.equal(code, 0, `paplay into ${sink} failed`);
}

export async function waitFor(what, check, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline)
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

/** The first event heard after `from` (an index into heard()) that `match` accepts. */
export async function nextHeard(page, what, from, match, timeoutMs) {
  return waitFor(what, async () => (await page.heard()).slice(from).find(match), timeoutMs);
}

export const engineEvent = (type, meetingId) => (h) =>
  h.event === "engine:event" &&
  h.payload?.type === type &&
  (meetingId === undefined || h.payload.meetingId === meetingId);

/**
 * The next sessionStarted after `from` (with `meetingId` when given); an
 * engine error heard first fails with its message.
 */
export async function sessionStarted(page, from, meetingId, timeoutMs) {
  const started = await nextHeard(
    page,
    "sessionStarted",
    from,
    (h) => engineEvent("sessionStarted", meetingId)(h) || engineEvent("error")(h),
    timeoutMs,
  );
  const failure = `the start failed: ${started.payload.message}`;
  assert.equal(started.payload.type, "sessionStarted", failure);
  return started;
}

/**
 * A mono 16 kHz WAV file of `seconds`: short tones the fixture recogniser
 * hears as words, one every two seconds (sox makes it).
 */
export function wordsFile(file, seconds) {
  const beeps = Math.max(1, Math.floor(seconds / 2));
  execFileSync("sox", [
    "-n", "-r", "16000", "-c", "1", "-b", "16", file,
    "synth", "0.3", "sine", "437", "pad", "0", "1.7", "repeat", String(beeps - 1),
  ]);
  return file;
}

/**
 * A recording client posing as Zoom on `device` (the test microphone unless
 * named), as a call app holding the microphone looks to the program; `stop()`
 * ends it.
 */
export function zoomCall(device = process.env.VORMA_TEST_MIC_SOURCE) {
  const child = spawn(
    "parecord",
    ["--client-name=Zoom", "--property=application.process.binary=zoom", "-d", device, "--raw", "/dev/null"],
    { stdio: "ignore" },
  );
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    pid: child.pid,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}
