// Call detection on the test sound server: a program recording from the
// microphone that calls itself Zoom starts a recording by itself; when it
// lets go of the microphone both sources are muted for the grace period,
// which is held to at least 10 s while almost nothing was said. A call nobody
// joined is then deleted by the stop; one the other side spoke in ends with
// the stop cause "callEnded". Recording from the output's
// monitor is not microphone use and starts nothing. A recording that follows
// the default microphone moves when the server's default source changes;
// one the user pinned to a microphone stays on it. A Zoom call is not
// recorded into a Teams meeting that is under way.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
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
import { missingLibraryWriter, openListeningPage, readLibrary, writeLibrary } from "./library_tools.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import {
  engineEvent,
  missingTestPulse,
  nextHeard,
  playVoices,
  sessionStarted,
  waitFor,
  zoomCall,
} from "./recording_tools.mjs";

const SETTINGS = {
  asrModelVersion: "v2",
  autoStopEnabled: true,
  autoStopGracePeriod: 0,
  micMonitorDebounce: 1,
};
const SECOND_MIC = "vorma_test_mic_second";
// A short tone the fixture recogniser hears as one word of the other side.
const WORD = { hz: 437, seconds: 0.2, silence: 1, offset: 0 };
// The shortest wait for a departed app when almost nothing was said.
const HOLD_SECONDS = 10;
const HEARD_EVENTS = ["engine:event", "recording:outlook"];

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels() || missingLibraryWriter();
  if (missing) return missing;
  if (!hasTool("parecord")) return "parecord is not installed";
  return missingTestPulse(hasTool, ["VORMA_TEST_MIC_SOURCE", "VORMA_TEST_SYSTEM_SINK"]);
}

const skip = skipOrFail(prerequisite());

const pactl = (...args) => execFileSync("pactl", args, { encoding: "utf8" }).trim();
const switchesTo = (output, device) =>
  output.split("\n").filter((line) => line.includes(`Mic follow: → ${device} `)).length;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
/** The words of a stored line, split on white space as the program counts them. */
const wordsOf = (text) => String(text ?? "").split(/\s+/u).filter(Boolean).length;

describe("a call detected on the microphone", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-call-detection-");
  let browser;
  let program;
  let page;
  const calls = [];
  let secondMicModule = null;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
    program = await startProgram({ name: "call_detection", place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    await waitFor("the microphone monitor", () =>
      /Mic monitor: polling active/.test(program.output()),
    );
  });

  after(async () => {
    for (const call of calls) await call.stop().catch(() => {});
    if (secondMicModule) {
      pactl("set-default-source", process.env.VORMA_TEST_MIC_SOURCE);
      pactl("unload-module", secondMicModule);
    }
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("recording the output's monitor is not microphone use", async () => {
    const from = (await page.heard()).length;
    const monitor = zoomCall(`${process.env.VORMA_TEST_SYSTEM_SINK}.monitor`);
    calls.push(monitor);
    // Longer than a poll, the debounce and a start would take together.
    await sleep(5_000);
    await monitor.stop();
    const started = (await page.heard())
      .slice(from)
      .filter(engineEvent("sessionStarted"));
    assert.deepEqual(started, [], "a recording started for a monitor stream");
    assert.doesNotMatch(program.output(), /Mic monitor: mic:on/);
  });

  /** A call posing as Zoom that starts a recording by itself; answers the call and the meeting. */
  async function callThatRecords(from) {
    const call = zoomCall(process.env.VORMA_TEST_MIC_SOURCE);
    calls.push(call);
    const started = await sessionStarted(page, from, undefined, 60_000);
    const id = started.payload.meetingId;
    const live = await page.invoke("db_get_meeting_chrome", { meetingId: id });
    assert.equal(live.provenance.startCause, "callDetected");
    return { call, id };
  }

  /** Ends the call and answers how many seconds later the recording stopped. */
  async function endCall(call, id, from) {
    const left = Date.now();
    const armed = program.output().split("Mic monitor: arming auto-stop").length;
    await call.stop();
    await waitFor("the grace", () => program.output().split("Mic monitor: arming auto-stop").length > armed);
    assert.match(program.output(), /InProcessEngine: grace muted/);
    const stopped = await nextHeard(
      page,
      "sessionStopped",
      from,
      engineEvent("sessionStopped", id),
      60_000,
    );
    assert.match(program.output(), new RegExp(`Meeting finalized: ${id} at \\S+ \\(MicReleased\\)`));
    return (stopped.at - left) / 1000;
  }

  test("a call in which nothing was said is held for its app, stopped, and not kept", async () => {
    const from = (await page.heard()).length;
    const { call, id } = await callThatRecords(from);
    assert.match(program.output(), /Mic monitor: mic:on — Zoom/);
    const waited = await endCall(call, id, from);
    assert.ok(waited >= HOLD_SECONDS - 1, `stopped ${waited} s after the call left`);
    assert.match(program.output(), new RegExp(`Mic monitor: holding auto-stop meeting=${id} generation=\\d+ hold=10s`));
    // Nobody joined the call: the stop's disposition deletes the empty meeting.
    await waitFor("the unjoined call's deletion", async () =>
      (await page.invoke("db_fetch_meeting", { id })) === null,
    );
  });

  test("a call the other side said a word in is held too and ends with stop cause callEnded", async (t) => {
    const from = (await page.heard()).length;
    const { call, id } = await callThatRecords(from);
    await playVoices(process.env.VORMA_TEST_SYSTEM_SINK, path.join(place.home, "word.raw"), [WORD]);
    await waitFor("the other side's line", async () => {
      const segments = await page.invoke("db_fetch_segments", { meetingId: id });
      return segments.some((s) => s.source === "system" && String(s.text ?? "").trim() !== "");
    });
    const waited = await endCall(call, id, from);
    const segments = await page.invoke("db_fetch_segments", { meetingId: id });
    const lines = segments.map((s) => `${s.source}: "${s.text}"`).join(", ");
    t.diagnostic(`lines: ${lines}`);
    // The recogniser may write the one tone as more than one word: what the
    // other side is held to have said is what was stored. At most one word
    // still counts as a call that has barely begun, and holds the stop.
    const systemWords = segments
      .filter((s) => s.source === "system")
      .reduce((sum, s) => sum + wordsOf(s.text), 0);
    const holdWanted = systemWords <= 1;
    const output = program.output();
    const heldThrough =
      output.includes(`Mic monitor: holding auto-stop meeting=${id} `) &&
      !output.includes(`Mic monitor: hold ended meeting=${id} `);
    const monitor = output
      .split("\n")
      .filter((line) => line.includes("Mic monitor"))
      .slice(-8)
      .join("\n");
    const seen = `the other side said ${systemWords} words, stopped ${waited} s after the call left; lines ${lines}\n${monitor}`;
    assert.equal(heldThrough, holdWanted, seen);
    assert.ok(waited >= (holdWanted ? HOLD_SECONDS - 1 : 0), seen);
    await waitFor("the ended meeting", async () => {
      const meeting = await page.invoke("db_fetch_meeting", { id });
      return meeting?.state === "ended";
    });
    const chrome = await page.invoke("db_get_meeting_chrome", { meetingId: id });
    assert.equal(chrome.provenance.stopCause, "callEnded");
  });

  test("a call is not recorded into a meeting of another platform under way", async () => {
    const TEAMS = "cccccccc-0000-4000-8000-000000000001";
    const now = Date.now() / 1000;
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, scheduledStartAt, scheduledEndAt, " +
          "state, source, meetingUrl, conferencingProviders) " +
          "VALUES (?, 'Teams sync', ?, ?, ?, ?, 'scheduled', 'calendar', ?, 'teams')",
        [TEAMS, now - 30, now + 1800, now - 30, now + 1800, "https://teams.microsoft.com/l/meetup-join/1"],
      ],
    ]);
    try {
      const from = (await page.heard()).length;
      const { call, id } = await callThatRecords(from);
      assert.notEqual(id, TEAMS, "the Zoom call went into the Teams meeting");
      assert.match(program.output(), new RegExp(`Resolved meeting identity: scheduled ${TEAMS} bound=no reason=mic`));
      assert.deepEqual(readLibrary(place, "SELECT state FROM meeting WHERE id = ?", [TEAMS]), [{ state: "scheduled" }]);
      await endCall(call, id, from);
      await waitFor("the unjoined call's deletion", async () =>
        (await page.invoke("db_fetch_meeting", { id })) === null,
      );
      assert.deepEqual(readLibrary(place, "SELECT state FROM meeting WHERE id = ?", [TEAMS]), [{ state: "scheduled" }]);
    } finally {
      writeLibrary(place, [["DELETE FROM meeting WHERE id = ?", [TEAMS]]]);
    }
  });

  test("follows the default microphone until the user pins one", async () => {
    const mic = process.env.VORMA_TEST_MIC_SOURCE;
    const from = (await page.heard()).length;
    const answer = await page.evaluate(() =>
      window.__vorma.invoke("engine_start_session", {}).then(
        () => null,
        (error) => String(error),
      ),
    );
    assert.equal(answer, null, `engine_start_session failed: ${answer}`);
    const started = await sessionStarted(page, from, undefined, 60_000);
    const id = started.payload.meetingId;
    const outlook = await nextHeard(
      page,
      "the recording's outlook",
      from,
      (h) => h.event === "recording:outlook" && h.payload?.meetingId === id,
    );
    const generation = outlook.payload.generation;

    secondMicModule = pactl(
      "load-module",
      "module-remap-source",
      `source_name=${SECOND_MIC}`,
      `master=${process.env.VORMA_TEST_MIC_FEED_SINK}.monitor`,
      "channels=1",
    );
    pactl("set-default-source", SECOND_MIC);
    await waitFor("the switch to the new default", () =>
      new RegExp(`\\[switch_mic\\] → ${SECOND_MIC} as generation`).test(program.output()),
    );

    const pinned = await page.invoke("recording_set_mic", { generation, device: mic });
    assert.equal(pinned, true, "recording_set_mic did not apply");
    await waitFor("the switch to the pinned microphone", () =>
      new RegExp(`\\[switch_mic\\] → ${mic} as generation`).test(program.output()),
    );
    const movesBefore = switchesTo(program.output(), SECOND_MIC);
    pactl("set-default-source", mic);
    pactl("set-default-source", SECOND_MIC);
    // Past the follower's settling wait.
    await sleep(5_000);
    assert.equal(switchesTo(program.output(), SECOND_MIC), movesBefore, "the pinned microphone moved");

    await page.invoke("engine_stop_session", {});
    await nextHeard(page, "sessionStopped", from, engineEvent("sessionStopped", id), 60_000);
  });
});
