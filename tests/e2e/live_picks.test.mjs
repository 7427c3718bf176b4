// Live speaker picks through the real program: a speaker picked for a line
// that is still being spoken (not stored yet) is shown at once as one
// provisional manual assignment and goes with the line when it is stored; a
// later move of the stored line by hand wins over the pick, also at the stop.
//
// The fixture speaker embedder hears the pitch of a tone as its "voice"
// (tests/fixtures/models_split.py); the speaker rows are written straight
// into the library.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import path from "node:path";
import { temporaryHome } from "./harness.mjs";
import {
  batchNaming,
  describeLine,
  insertSpeaker,
  joinScheduled,
  linesOf,
  missingSpeakerRig,
  scheduledMeeting,
  startRecordingRig,
  stopRecording,
  voice,
  writeLibrary,
} from "./library_tools.mjs";
import { nextHeard, playVoices, waitFor } from "./recording_tools.mjs";

// A 9 s tone with a small offset: one line with a word, long enough to pick
// while it is still being spoken.
const VOICE = voice(500, 0.02, 9, 2);
const HEARD_EVENTS = ["engine:event", "audio:processed", "speaker:batch_assigned"];

const skip = missingSpeakerRig();

const liveLine = (h) =>
  h.event === "engine:event" &&
  h.payload?.type === "utterance" &&
  h.payload.source === "system" &&
  h.payload.state !== "committed" &&
  String(h.payload.text ?? "").trim() !== "";

const committedLine = (id) => (h) =>
  h.event === "engine:event" &&
  h.payload?.type === "utterance" &&
  h.payload.id === id &&
  h.payload.state === "committed";

describe("live speaker picks", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-live-picks-");
  const sink = process.env.VORMA_TEST_SYSTEM_SINK;
  const picked = randomUUID();
  const byHand = randomUUID();
  const meetingId = randomUUID();
  let rig;
  let page;
  // The line picked while it was live, once it is stored with the pick.
  let lineId = null;

  before(async () => {
    rig = await startRecordingRig(place, "live-picks", HEARD_EVENTS, [
      insertSpeaker(picked, "Picked", 3),
      insertSpeaker(byHand, "By Hand", 7),
    ]);
    page = rig.page;
  });

  after(() => rig?.close());

  test("a pick on a line not stored yet is shown once and goes with the line", async (t) => {
    writeLibrary(place, scheduledMeeting(meetingId, "Picked call"));
    await page.invoke("settings_set", { partial: { autoLockSystemMaxParticipants: 0 } });
    await joinScheduled(page, meetingId);
    const from = (await page.heard()).length;
    const played = playVoices(sink, path.join(place.home, "tone.raw"), [VOICE]);
    const live = await nextHeard(page, "a live system line", from, liveLine, 30_000);
    const id = live.payload.id;
    const storedEarly = (await linesOf(page, meetingId)).some((s) => s.id === id);
    assert.ok(!storedEarly, "the line was stored before it could be picked live");

    const beforePick = (await page.heard()).length;
    assert.equal(
      await page.invoke("db_reassign_segment_speaker", { segmentId: id, speakerId: picked }),
      null,
    );
    const provisional = await nextHeard(
      page,
      "the provisional pick",
      beforePick,
      batchNaming(id),
      30_000,
    );
    assert.deepEqual(provisional.payload, {
      assignments: [
        {
          segmentId: id,
          speakerId: picked,
          speakerLabel: "Picked",
          speakerColor: 3,
          assignmentKind: "manual",
          confidence: null,
          runnerUp: null,
          manualAssignment: true,
        },
      ],
      unassignments: [],
    });
    // The engine host announces a line's committed form and stores it right
    // after, on the same thread: all it announced about the line before that
    // form is from the time the line was not stored yet.
    await nextHeard(page, "the picked line committed", beforePick, committedLine(id), 45_000);
    const heard = (await page.heard()).slice(beforePick);
    const unstored = heard.slice(0, heard.findIndex(committedLine(id)));
    assert.deepEqual(
      unstored.filter(batchNaming(id)).map((h) => h.payload),
      [provisional.payload],
      "announced once before it was stored",
    );

    await played;
    const line = await waitFor(
      "the picked line stored",
      async () => (await linesOf(page, meetingId)).find((s) => s.id === id),
      45_000,
    );
    t.diagnostic(`picked line: ${describeLine(line)}`);
    assert.equal(line.speakerId, picked, `the picked line: ${describeLine(line)}`);
    assert.equal(line.assignmentKind, "manual");
    assert.equal(line.manualAssignment, true);
    lineId = id;
  });

  test("a later move by hand wins over the pick, also at the stop", async (t) => {
    if (!lineId) {
      t.skip("no line was picked live");
      return;
    }
    const beforeMove = (await page.heard()).length;
    assert.equal(
      await page.invoke("db_reassign_segment_speaker", { segmentId: lineId, speakerId: byHand }),
      null,
    );
    const moved = await nextHeard(
      page,
      "the move by hand",
      beforeMove,
      batchNaming(lineId),
      10_000,
    );
    assert.equal(moved.payload.assignments[0].speakerId, byHand);

    await stopRecording(page, meetingId);
    const stored = (await linesOf(page, meetingId)).find((s) => s.id === lineId);
    assert.equal(stored?.speakerId, byHand, `after the stop: ${stored && describeLine(stored)}`);
    assert.equal(stored.manualAssignment, true);
    // Whatever the stop announces about the line is its stored state, never the old pick.
    const later = (await page.heard()).slice(beforeMove).filter(batchNaming(lineId));
    for (const batch of later) {
      const mine = batch.payload.assignments.find((a) => a.segmentId === lineId);
      assert.equal(mine?.speakerId, byHand, `announced later: ${JSON.stringify(batch.payload)}`);
    }
  });
});
