// Moving a recorded line to a speaker through the real program: the move
// answers null, reaches the page as one batch with the moved line first (a
// manual assignment), teaches the speaker's voice from the line, and the
// meeting's other line of the same voice follows; a move to the speaker the
// line already has changes nothing and says nothing.
//
// The fixture speaker embedder hears the pitch of a tone as its "voice"
// (tests/fixtures/models_split.py), so two tones of one pitch are one person.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import path from "node:path";
import { temporaryHome } from "./harness.mjs";
import {
  describeLine,
  insertSpeaker,
  joinScheduled,
  linesOf,
  lineLength,
  missingSpeakerRig,
  nextLine,
  scheduledMeeting,
  startRecordingRig,
  stopRecording,
  voice,
  writeLibrary,
} from "./library_tools.mjs";
import { nextHeard, playVoices } from "./recording_tools.mjs";

// Two 9 s lines of one voice, apart: each long enough to learn from.
const VOICE = voice(500, 0.02, 9, 3);
const HEARD_EVENTS = [
  "engine:event",
  "audio:processed",
  "speaker:batch_assigned",
  "db:invalidated",
  "voice_reference:learning_outcome",
  "voice_reference:created",
];

const skip = missingSpeakerRig();

describe("moving a recorded line to a speaker", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-reassign-");
  const sink = process.env.VORMA_TEST_SYSTEM_SINK;
  const speakerId = randomUUID();
  const meetingId = randomUUID();
  let rig;
  let page;

  before(async () => {
    rig = await startRecordingRig(place, "reassign", HEARD_EVENTS, [
      insertSpeaker(speakerId, "Dana", 11),
    ]);
    page = rig.page;
  });

  after(() => rig?.close());

  test("teaches the voice, re-matches the meeting, and a repeat says nothing", async (t) => {
    writeLibrary(place, scheduledMeeting(meetingId, "Two lines of one voice"));
    await joinScheduled(page, meetingId);
    await playVoices(sink, path.join(place.home, "voice.raw"), [VOICE, VOICE]);
    const first = await nextLine(page, meetingId);
    const second = await nextLine(page, meetingId, new Set([first.id]));
    await stopRecording(page, meetingId);
    const lines = await linesOf(page, meetingId);
    for (const line of lines) t.diagnostic(`line: ${describeLine(line)}`);
    const moved = lines.find((s) => s.id === first.id);
    assert.ok(lineLength(moved) >= 7, `the line is too short to learn from: ${describeLine(moved)}`);
    assert.equal(moved.speakerId, null, "nobody is known yet");

    const from = (await page.heard()).length;
    assert.equal(
      await page.invoke("db_reassign_segment_speaker", { segmentId: moved.id, speakerId }),
      null,
    );
    // The command answers after its events are out.
    const heard = (await page.heard()).slice(from).filter((h) => h.event !== "engine:event");
    const batch = heard.find((h) => h.event === "speaker:batch_assigned");
    assert.ok(batch, `no batch: ${JSON.stringify(heard.map((h) => h.event))}`);
    const [head] = batch.payload.assignments;
    assert.deepEqual(
      {
        segmentId: head.segmentId,
        speakerId: head.speakerId,
        speakerLabel: head.speakerLabel,
        speakerColor: head.speakerColor,
        assignmentKind: head.assignmentKind,
        manualAssignment: head.manualAssignment,
        runnerUp: head.runnerUp,
      },
      {
        segmentId: moved.id,
        speakerId,
        speakerLabel: "Dana",
        speakerColor: 11,
        assignmentKind: "manual",
        manualAssignment: true,
        runnerUp: null,
      },
    );
    assert.ok(Array.isArray(batch.payload.unassignments));
    const outcome = heard.find((h) => h.event === "voice_reference:learning_outcome");
    assert.equal(outcome?.payload.voiceRefAction, "created", JSON.stringify(outcome?.payload));
    const created = heard.find(
      (h) => h.event === "voice_reference:created" && h.payload.speakerId === speakerId,
    );
    assert.ok(created, "no voice_reference:created for the speaker");
    assert.equal(created.payload.automatic, false);

    // The other line of the voice now belongs to the speaker by voice.
    await nextHeard(
      page,
      "the second line re-matched",
      from,
      (h) =>
        h.event === "speaker:batch_assigned" &&
        h.payload.assignments.some((a) => a.segmentId === second.id && a.speakerId === speakerId),
      10_000,
    );
    const after = await linesOf(page, meetingId);
    const stored = after.find((s) => s.id === moved.id);
    assert.equal(stored.speakerId, speakerId);
    assert.equal(stored.assignmentKind, "manual");
    const follower = after.find((s) => s.id === second.id);
    assert.equal(follower.speakerId, speakerId, describeLine(follower));
    assert.notEqual(follower.assignmentKind, "manual");

    // The same move again: nothing to do, nothing said.
    const again = (await page.heard()).length;
    assert.equal(
      await page.invoke("db_reassign_segment_speaker", { segmentId: moved.id, speakerId }),
      null,
    );
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(
      (await page.heard()).slice(again).filter((h) => h.event !== "engine:event"),
      [],
    );

    const missing = await page.attempt("db_reassign_segment_speaker", {
      segmentId: "no-such-line",
      speakerId,
    });
    assert.deepEqual(missing, { ok: false, error: "Segment no-such-line not found" });
  });
});
