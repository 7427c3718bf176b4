// The call prompt on the test sound server: with Zoom set to "ask first", a
// program recording from the microphone that calls itself Zoom raises the
// "call.inProgress" card. With no scheduled meeting on, it offers a plain
// recording; with a Zoom meeting about to begin, that meeting by its title;
// with that meeting opted out of automatic recording, no card at all.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { connectChannel } from "./channel_client.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { missingTestPulse, waitFor, zoomCall } from "./recording_tools.mjs";

const SETTINGS = {
  micMonitorDebounce: 1,
  callApps: { behaviour: { zoom: "ask" } },
  // The shortest cards, so that the per-kind cooldown between two prompts is short;
  // no meeting-starting card for the scheduled meetings below.
  notifications: {
    enabled: true,
    displayDurationMs: 2000,
    suppressDuringMeeting: true,
    types: { "recording.started": true, "update.available": true, "meeting.starting": false },
  },
};
const SLOTS = 3;
const PROMPTED = /Mic monitor: prompting for Zoom \(live\)/g;
const WITHHELD = "Call prompt withheld: this call could be a meeting opted out of auto-record";

function prerequisite() {
  const missing = missingPrerequisite() || missingLibraryWriter();
  if (missing) return missing;
  if (!hasTool("parecord")) return "parecord is not installed";
  return missingTestPulse(hasTool, ["VORMA_TEST_MIC_SOURCE"]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const count = (text, pattern) => [...text.matchAll(pattern)].length;

/** A scheduled Zoom meeting of the calendar, starting a minute from now. */
function zoomMeeting(id, title, { optedOut = false } = {}) {
  const start = Date.now() / 1000 + 60;
  return [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, meetingUrl, " +
      "scheduledStartAt, scheduledEndAt, scheduledTitle, skipAutoRecord) " +
      "VALUES (?, ?, ?, ?, 'scheduled', 'calendar', 'https://acme.zoom.us/j/123', ?, ?, ?, ?)",
    [id, title, start, start + 1800, start, start + 1800, title, optedOut ? 1 : 0],
  ];
}

describe("the call prompt", { skip: skipOrFail(prerequisite()), timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-call-prompt-");
  let program;
  let main;
  const seenCards = new Set();
  let call = null;

  before(async () => {
    const browser = await launchBrowser();
    try {
      await completeOnboarding(browser, place, SETTINGS);
    } finally {
      await browser.close();
    }
    program = await startProgram({ name: "call_prompt", place });
    main = await connectChannel(program, "main");
    await waitFor("the microphone monitor", () => /Mic monitor: polling active/.test(program.output()));
  });

  after(async () => {
    await call?.stop().catch(() => {});
    main?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  /** The data of a call.inProgress card not seen before, once one is up. */
  async function newCallCard() {
    return waitFor("a new call card", async () => {
      for (let slot = 0; slot < SLOTS; slot++) {
        const assignment = await main.invoke("notification_slot_assignment", { slot });
        if (!assignment || seenCards.has(assignment.id)) continue;
        const card = await main.invoke("notification_get_data", { id: assignment.id });
        if (card?.type !== "call.inProgress") continue;
        seenCards.add(assignment.id);
        return card.data;
      }
      return null;
    });
  }

  /** Starts the Zoom call and waits until the monitor has prompted for it. */
  async function prompted() {
    const before = count(program.output(), PROMPTED);
    call = zoomCall();
    await waitFor("the prompt", () => count(program.output(), PROMPTED) > before, 30_000);
  }

  /** Ends the call; the app may be prompted for again once the monitor saw it go. */
  async function hangUp() {
    const gone = count(program.output(), /Mic monitor: mic:off — Zoom/g);
    await call.stop();
    call = null;
    await waitFor("Zoom off the microphone", () => count(program.output(), /Mic monitor: mic:off — Zoom/g) > gone, 30_000);
    // Past the card kind's cooldown (its display time and 2 s).
    await sleep(4_500);
  }

  test("with no meeting on, the card offers a plain recording", async () => {
    await prompted();
    const card = await newCallCard();
    assert.equal(card.appName, "Zoom");
    assert.equal(card.candidateCount, 0);
    assert.equal(card.meetingId, undefined);
    assert.deepEqual(card.actions, [{ id: "record_adhoc", label: "Record" }]);
    await hangUp();
  });

  test("a Zoom meeting about to begin is offered by its title", async () => {
    const id = randomUUID();
    writeLibrary(place, [zoomMeeting(id, "Design sync")]);
    await prompted();
    const card = await newCallCard();
    assert.equal(card.candidateCount, 1);
    assert.equal(card.meetingId, id);
    assert.equal(card.meetingTitle, "Design sync");
    assert.deepEqual(card.actions, [
      { id: "record_adhoc", label: "Record as a new call" },
      { id: "start", label: "Record Design sync" },
    ]);
    await hangUp();
    writeLibrary(place, [["DELETE FROM meeting WHERE id = ?", [id]]]);
  });

  test("a meeting opted out of automatic recording withholds the card", async () => {
    writeLibrary(place, [zoomMeeting(randomUUID(), "Board call", { optedOut: true })]);
    const withheld = program.output().split(WITHHELD).length;
    await prompted();
    await waitFor("the withheld prompt", () => program.output().split(WITHHELD).length > withheld);
    for (let slot = 0; slot < SLOTS; slot++) {
      const assignment = await main.invoke("notification_slot_assignment", { slot });
      assert.ok(!assignment || seenCards.has(assignment.id), "a card came up for the opted-out meeting");
    }
  });
});
